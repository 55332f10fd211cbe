#pragma once
// InstrumentRack: one insert chain of the mixer (an instrument's, a bus's,
// a send return's or the master's), run one stereo frame at a time.
//
//   BuiltChain ready = build_chain(chain, 48000, tuning);              // sender: allocates
//   InstrumentRack rack;
//   BuiltChain old = rack.install_chain(std::move(ready));             // audio thread: a swap
//   auto old_plugins = rack.set_plugin_processors(std::move(plugins));  // hosted plug-ins
//   StereoFrame out = rack.process_with_sources(in, inputs);
//
// Built-in processors run first, in chain order, each with the frame of its
// side-chain source; then the plug-in processors, without side-chain. An empty
// rack passes the frame through. Replacing one list leaves the other alone.
// Building a chain allocates (delay lines, reverb combs), so the live engine
// builds it on the sending side and the audio thread only installs it;
// installing and processing never allocate.
//
// The setters hand back what they replace, so the caller chooses where it
// dies: the mixer passes it to its retire ring, keeping the teardown off the
// audio thread; a caller that ignores the result destroys it on the spot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dsp/effect.hpp"
#include "model/effect_model.hpp"
#include "model/tuning.hpp"

namespace quorindel::audio {

// The raw inputs of the current frame that side-chained processors listen to:
// an instrument's input before any rack, fader or mute; the raw inputs of the
// instruments routed to a bus; and the sum of every instrument's raw input.
// Each is absent when nothing fed it this frame.
class SidechainInputs {
 public:
  virtual ~SidechainInputs() = default;
  virtual std::optional<dsp::StereoFrame> instrument_input(std::uint64_t instrument_id) const noexcept = 0;
  virtual std::optional<dsp::StereoFrame> bus_input(std::uint64_t bus_id) const noexcept = 0;
  // Present only when |left| or |right| of the sum exceeds 1e-10.
  virtual std::optional<dsp::StereoFrame> master_input() const noexcept = 0;

 protected:
  SidechainInputs() = default;
  SidechainInputs(const SidechainInputs&) = default;
  SidechainInputs& operator=(const SidechainInputs&) = default;
};

// Inputs with nothing in them (for racks processed outside the mixer).
class NoSidechainInputs final : public SidechainInputs {
 public:
  std::optional<dsp::StereoFrame> instrument_input(std::uint64_t) const noexcept override { return std::nullopt; }
  std::optional<dsp::StereoFrame> bus_input(std::uint64_t) const noexcept override { return std::nullopt; }
  std::optional<dsp::StereoFrame> master_input() const noexcept override { return std::nullopt; }
};

// The side-chain key of one source over a block of frames: present on every
// frame (`frames`, as long as the block), on none (`frames` empty), or on
// the frames whose `present` entry is non-zero (`present` as long as the
// block; `frames` holds a value for each frame).
struct SidechainBlock {
  std::span<const dsp::StereoFrame> frames;
  std::span<const std::uint8_t> present;
};

// The raw inputs of a block of frames, for racks run a block at a time: the
// same keys SidechainInputs gives frame by frame. A key stays valid until
// the next call.
class SidechainBlockInputs {
 public:
  virtual ~SidechainBlockInputs() = default;
  virtual SidechainBlock key(const model::SidechainSource& source) const noexcept = 0;

 protected:
  SidechainBlockInputs() = default;
  SidechainBlockInputs(const SidechainBlockInputs&) = default;
  SidechainBlockInputs& operator=(const SidechainBlockInputs&) = default;
};

// The frame of `source` among `inputs`; None gives none.
std::optional<dsp::StereoFrame> resolve_sidechain(const model::SidechainSource& source,
                                                  const SidechainInputs& inputs) noexcept;

// The tail a plug-in insert that reports none, or an infinite one, keeps its
// rack ringing through: 2 s at 48 kHz, covering the usual delay and reverb
// plug-ins. An infinite tail cannot be waited out: its rack runs while its
// output stays above -100 dBFS and sleeps after this much quiet.
inline constexpr std::size_t kPluginInsertTailFrames = 96000;

// The processor's tail in frames (InstrumentRack::tail_frames).
std::size_t processor_tail_frames(const dsp::Effect& fx) noexcept;
// A plug-in insert's tail in frames: the finite tail its plug-in reported
// (0 for a bypassed adapter) plus the adapter's block delay, so a reported
// 4800 gives 4863 and a CLAP plug-in's 0 gives 63; kPluginInsertTailFrames
// when unknown (a VST3 plug-in's 0 among them: plugins::vst3_plugin_tail) or
// infinite.
std::size_t plugin_insert_tail_frames(const dsp::Effect& fx) noexcept;

// The built-in part of a rack made ready off the audio thread: one processor
// per enabled slot of an effect chain, in order, each with its side-chain
// source. The two lists always have the same length and hold no null
// processor.
class BuiltChain {
 public:
  BuiltChain() = default;
  // Ready-made processors and their side-chain sources; throws
  // std::invalid_argument unless the lists are equally long and no processor
  // is null.
  BuiltChain(std::vector<dsp::EffectPtr> processors, std::vector<model::SidechainSource> sidechain_sources);

  std::size_t size() const noexcept { return processors_.size(); }
  bool empty() const noexcept { return processors_.empty(); }
  // Heap room held (processor and source slots); 0 when it owns nothing.
  std::size_t capacity() const noexcept { return processors_.capacity() + sidechain_sources_.capacity(); }
  std::span<const dsp::EffectPtr> processors() const noexcept { return processors_; }
  std::span<const model::SidechainSource> sidechain_sources() const noexcept { return sidechain_sources_; }

 private:
  friend class InstrumentRack;
  friend BuiltChain build_chain(std::span<const model::EffectModel>, std::uint32_t, const model::Tuning&);
  std::vector<dsp::EffectPtr> processors_;
  std::vector<model::SidechainSource> sidechain_sources_;
};

// Makes one processor with dsp::make_processor (kind, sample_rate, tuning) for
// each enabled model, in order, keeping its side-chain source; disabled slots
// leave no trace. Allocates: call it off the audio thread.
BuiltChain build_chain(std::span<const model::EffectModel> models, std::uint32_t sample_rate,
                       const model::Tuning& tuning);

class InstrumentRack {
 public:
  InstrumentRack() = default;
  InstrumentRack(InstrumentRack&&) noexcept = default;
  InstrumentRack& operator=(InstrumentRack&&) noexcept = default;

  // Replaces the built-in processors and their side-chain sources with a
  // ready chain and returns the previous ones. Plug-ins stay. Never allocates.
  BuiltChain install_chain(BuiltChain chain) noexcept;

  // install_chain(build_chain(models, sample_rate, tuning)), returning the
  // previous built-in processors: builds on the calling thread (offline
  // renders, tests).
  std::vector<dsp::EffectPtr> rebuild_effects(std::span<const model::EffectModel> models,
                                              std::uint32_t sample_rate, const model::Tuning& tuning);

  // Replaces the built-in processors with ready-made ones and their side-chain
  // sources (the two lists must be equally long and hold no null processor;
  // throws std::invalid_argument otherwise, changing nothing). Plug-ins stay.
  // Returns the previous built-in processors.
  std::vector<dsp::EffectPtr> set_builtin_processors(std::vector<dsp::EffectPtr> processors,
                                                     std::vector<model::SidechainSource> sidechain_sources);

  // Replaces the plug-in processors (null entries are dropped) and returns the
  // previous ones. Built-ins stay.
  std::vector<dsp::EffectPtr> set_plugin_processors(std::vector<dsp::EffectPtr> processors);

  // Hands new parameters to built-in processor `index` in place
  // (dsp::update_processor), keeping its state. False, changing nothing, when
  // there is no such processor or it is of another kind.
  bool update_builtin(std::size_t index, const model::EffectKind& kind, std::uint32_t sample_rate) noexcept;

  // Runs one frame through the built-in processors (each given its resolved
  // side-chain frame) and then the plug-in processors; returns the result.
  dsp::StereoFrame process_with_sources(dsp::StereoFrame frame, const SidechainInputs& inputs);

  // The same over a block of frames in place: each processor runs the whole
  // block (process_block) with its key block, so the frames come out bit for
  // bit as process_with_sources called once per frame would give them. A key
  // present on some frames only runs its processor frame by frame.
  void process_block_with_sources(std::span<dsp::StereoFrame> frames, const SidechainBlockInputs& inputs);

  // The longest stretch, in frames, its output may stay silent after the
  // input ended while a processor still holds sound to play (a delay line
  // between echoes, a reverb before its first reflection): the longest line
  // of its built-in processors, and the longest plug-in insert tail
  // (plugin_insert_tail_frames). Taken when a list is installed.
  std::size_t tail_frames() const noexcept { return tail_frames_; }

  // The frames by which the rack delays what passes through it: the sum of
  // its plug-in processors' block latencies (plugins::plugin_effect_latency;
  // built-in processors add none). Two hosted inserts: 126. Taken when the
  // plug-in list is installed.
  std::uint32_t latency_frames() const noexcept { return latency_frames_; }

  std::size_t builtin_count() const noexcept { return builtin_.size(); }
  std::size_t plugin_count() const noexcept { return plugins_.size(); }
  bool empty() const noexcept { return builtin_.empty() && plugins_.empty(); }
  std::span<const dsp::EffectPtr> builtin_processors() const noexcept { return builtin_.processors(); }
  std::span<const dsp::EffectPtr> plugin_processors() const noexcept { return plugins_; }
  std::span<const model::SidechainSource> sidechain_sources() const noexcept { return builtin_.sidechain_sources(); }

 private:
  void measure_tail() noexcept;

  BuiltChain builtin_;
  std::vector<dsp::EffectPtr> plugins_;
  std::size_t tail_frames_ = 0;
  std::uint32_t latency_frames_ = 0;
};

}  // namespace quorindel::audio
