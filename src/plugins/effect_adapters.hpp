#pragma once
// Block adapters: how a started plug-in runs in the mixer's frame-at-a-time
// insert chains. Each adapter collects incoming frames into a 64-frame block,
// runs the plug-in on every full block, mixes its output with the dry block
// and hands the result out frame by frame, 63 frames behind the input. The
// delay is pure: while the first block fills the adapter gives silence, so
// no frame is heard twice (dry first, then again processed):
//
//   ClapBlockEffect fx(instance, 0.5f, false, key, registry, transport);
//   fx.process({1, 1}, {});          // the first 63 calls return silence
//   ...                              // call 64: mixed frame 0 of block 0
//
//   - ClapBlockEffect runs a started CLAP instance;
//   - Vst3BlockEffect runs the real-time runner of a loaded VST3 insert;
//   - StubPluginEffect keeps the place of a slot whose plug-in did not load
//     and passes audio through, so a project with a missing plug-in plays.
//
// Both adapters serve the plug-in's main buses as it declares them: a mono
// main input takes the mid of left and right, (left + right) / 2, a mono
// main output sounds on both sides, and only the VST3 adapter feeds a side
// input, with the side-chain key alone (Vst3BlockRouting).
//
// Bypass is read from the slot record when the adapter is built; a change
// takes effect through a rebuild. Dry/wet mix (clamped to 0..1) starts at the
// record's and then follows the slot's mix cell in the control registry once
// per block, so a "wet" drag is heard without a rebuild. A bypassed adapter
// returns its input and never runs the plug-in. The plug-in's tail (CLAP
// "clap.tail", VST3 getTailSamples) is read once, when the adapter is built:
// the mixer keeps the adapter's rack running on silence for that long.
//
// process_block() gives the frames process() would, frame by frame, moving
// whole runs of frames in and out of the blocks.
//
// Real time: process() and process_block() allocate nothing and wait for no
// lock the UI holds (the CLAP adapter tries to copy its slot's pending
// parameter values once per block, into storage taken at build time:
// ClapParamFeed).
// Adapters are built on the scheduler or a render thread, run on one audio
// (or render) thread, and are destroyed off the audio thread (retire ring).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/effect.hpp"
#include "model/hosted_plugin.hpp"
#include "plugins/clap_events.hpp"
#include "plugins/clap_host.hpp"
#include "plugins/clap_param_feed.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/slot_key.hpp"
#include "plugins/transport_state.hpp"
#include "plugins/vst3_effect.hpp"

namespace quorindel::plugins {

// Frames per plug-in block, and how far an adapter's output trails its input.
inline constexpr std::uint32_t kPluginBlockFrames = 64;
inline constexpr std::uint32_t kPluginEffectLatency = kPluginBlockFrames - 1;

// A short label for a slot record: the descriptor id after its last "/"
// (the whole id without one), cut at its last "#" (an entry's class part),
// then without every trailing ".vst3", then without every trailing ".clap".
//   "a/b/Synth.vst3" -> "Synth";  "Synth.clap.clap" -> "Synth"
//   "a/mda-vst3.vst3#5653544D4441656D646120657069616E" -> "mda-vst3"
std::string plugin_slot_label(const model::HostedPlugin& record);

// The record's mix as the adapters use it: clamped to 0..1 (NaN gives 1).
float adapter_mix(float mix) noexcept;

// What a plug-in reports of its tail: how many frames of output it may still
// give once its input has gone silent (a reverb's decay, a delay's echoes).
struct PluginTail {
  enum class Kind : std::uint8_t {
    Unknown,    // not reported (a CLAP plug-in without "clap.tail", not a plug-in)
    Frames,     // `frames` long; 0: it stops with its input
    Infinite,   // it may never end
  };
  Kind kind = Kind::Unknown;
  std::uint32_t frames = 0;

  static PluginTail unknown() noexcept { return {}; }
  static PluginTail of(std::uint32_t frames) noexcept { return {Kind::Frames, frames}; }
  static PluginTail infinite() noexcept { return {Kind::Infinite, 0}; }
  friend bool operator==(const PluginTail&, const PluginTail&) = default;
};

// The tail a CLAP instance reports through "clap.tail" (values from 2^31 - 1
// on are infinite); unknown without the extension or when the plug-in fails.
PluginTail clap_plugin_tail(const ClapInstance& instance) noexcept;
// A VST3 processor's getTailSamples value: 0xFFFFFFFF infinite, any other
// but 0 that many frames. 0 is unknown: it is what a VST3 processor answers
// unless it says otherwise, and real delays answer it (the SDK's ADelay and
// mda Delay report 0 while their echoes come a second later).
PluginTail vst3_plugin_tail(std::uint32_t samples) noexcept;

// The block bookkeeping both block adapters share: input block with its fill
// count, mixed output block with its read position.
class PluginBlockBuffer {
 public:
  // Stores the frame. True when the block is then full and the caller must
  // run the plug-in (wet into `wet_left` / `wet_right`) and call mix().
  bool push(dsp::StereoFrame input) noexcept;
  // The next output frame, or silence while the first block fills.
  dsp::StereoFrame pop() noexcept;
  bool has_output() const noexcept { return read_ < out_length_; }
  bool input_full() const noexcept { return fill_ == kPluginBlockFrames; }
  // Mixes the full input block with the wet block and restarts both.
  void mix(const float* wet_left, const float* wet_right, float mix) noexcept;
  // The input block into a main input of `channels` channels (`first` and
  // `second` its first two, null past the count): a mono one takes the mid
  // signal, channels past the second are left as they are.
  void fill_main_input(int channels, float* first, float* second) const noexcept;
  // mix() with the wet block of a main output of `channels` channels: none
  // gives silence, a mono one sounds on both sides.
  void mix_main_output(int channels, const float* first, const float* second, float mix) noexcept;

  // push() and pop() over a whole block of frames, in place, with the very
  // results of calling them frame by frame: `run(i)` is called where frame i
  // fills the input block, and must run the plug-in and call mix(). Should
  // `run` throw, the frames before i hold their output and frame i and those
  // after it their input, as the frame-by-frame form leaves them.
  template <class Run>
  void exchange(std::span<dsp::StereoFrame> frames, Run&& run);

  std::array<float, kPluginBlockFrames> in_left{};
  std::array<float, kPluginBlockFrames> in_right{};

 private:
  // `count` frames of pop() into `out`.
  void pop_into(dsp::StereoFrame* out, std::size_t count) noexcept;

  std::array<float, kPluginBlockFrames> out_left_{};
  std::array<float, kPluginBlockFrames> out_right_{};
  std::uint32_t fill_ = 0;
  std::uint32_t out_length_ = 0;
  std::uint32_t read_ = 0;
};

template <class Run>
void PluginBlockBuffer::exchange(std::span<dsp::StereoFrame> frames, Run&& run) {
  std::size_t i = 0;
  while (i < frames.size()) {
    if (fill_ >= kPluginBlockFrames) {
      // A block a failed run left full: exactly as process() would go on.
      if (push(frames[i])) run(i);
      frames[i] = pop();
      ++i;
      continue;
    }
    // Frames up to the one that fills the block; only that one may run it.
    const std::size_t count = std::min<std::size_t>(frames.size() - i, kPluginBlockFrames - fill_);
    for (std::size_t k = 0; k < count; ++k) {
      in_left[fill_ + k] = frames[i + k].left;
      in_right[fill_ + k] = frames[i + k].right;
    }
    fill_ += static_cast<std::uint32_t>(count);
    const std::size_t last = i + count - 1;
    pop_into(frames.data() + i, count - 1);
    if (fill_ == kPluginBlockFrames && !has_output()) run(last);
    pop_into(frames.data() + last, 1);
    i += count;
  }
}

class ClapBlockEffect final : public dsp::Effect {
 public:
  // `instance` must be activated for 64-frame blocks and processing. Registers
  // the slot in the registry (values set before stay pending for it).
  ClapBlockEffect(std::shared_ptr<ClapInstance> instance, float mix, bool bypass, PluginSlotKey key,
                  SharedPluginControlRegistry registry, SharedPluginTransportState transport = nullptr);
  // Stops the plug-in's processing; the instance lives on while a keepalive
  // holds it.
  ~ClapBlockEffect() override;
  ClapBlockEffect(const ClapBlockEffect&) = delete;
  ClapBlockEffect& operator=(const ClapBlockEffect&) = delete;

  std::string_view name() const noexcept override { return "CLAP"; }
  dsp::StereoFrame process(dsp::StereoFrame input, std::optional<dsp::StereoFrame> sidechain) override;
  void process_block(std::span<dsp::StereoFrame> frames, std::span<const dsp::StereoFrame> sidechain) override;

  std::uint32_t latency_frames() const noexcept { return kPluginEffectLatency; }
  // The plug-in's tail, read when the adapter was built (none when bypassed).
  PluginTail tail() const noexcept { return tail_; }
  const std::shared_ptr<ClapInstance>& instance() const noexcept { return instance_; }

  // At most this many parameter values are tracked per slot without
  // allocating on the audio thread.
  static constexpr std::size_t kParamCapacity = ClapParamFeed::kParamCapacity;

  // The mix the next block is mixed with.
  float mix() const noexcept { return mix_cell_ ? mix_cell_->load(std::memory_order_relaxed) : mix_; }

 private:
  // Runs the plug-in on the full input block and mixes its output.
  void run_block() noexcept(false);

  std::shared_ptr<ClapInstance> instance_;
  float mix_;
  bool bypass_;
  PluginTail tail_;
  PluginMixCell mix_cell_;
  ClapParamFeed params_;
  SharedPluginTransportState transport_;
  PluginBlockBuffer block_;
  ClapAudioBlock audio_;
  ClapInputEventList in_events_;
  ClapOutputEventList out_events_;
  std::uint64_t steady_time_ = 0;
};

// Where a VST3 insert's block goes in its runner's buffers, whose channels
// are the plug-in's bus channels in bus order. Bus 0 is the main bus, a
// second input bus the side input (as VST3 plug-ins declare them):
//   - main input: a mono bus takes the mid of the block, (left + right) / 2,
//     as the CLAP adapter's mono port does; a stereo or wider bus takes left
//     and right in its channels 0 and 1, its other channels stay silent;
//   - side input: its first channel takes the side-chain key (the mid of the
//     side-chain frame), its other channels and every further input bus
//     stay silent; the key never reaches the main bus;
//   - main output: channels 0 and 1 are the wet left and right, a mono bus
//     sounds on both sides; other output buses are not heard.
// A layout of buses {1, 1} in and {1} out: main_inputs 1, side_channel 1,
// main_outputs 1. Counts are limited to the buffers' channels.
struct Vst3BlockRouting {
  int main_inputs = 0;    // channels of the main input bus (0: no input)
  int side_channel = -1;  // buffer channel of the key, -1: no side input
  int main_outputs = 0;   // channels of the main output bus (0: silent wet)
  friend bool operator==(const Vst3BlockRouting&, const Vst3BlockRouting&) = default;
};
Vst3BlockRouting vst3_block_routing(const Vst3BusLayout& layout, int buffer_inputs, int buffer_outputs) noexcept;

class Vst3BlockEffect final : public dsp::Effect {
 public:
  // Takes the started runner and buffers load_vst3_effect made; the mix
  // follows `mix_cell` when given (PluginControlRegistry::mix_cell).
  explicit Vst3BlockEffect(Vst3LoadedEffect loaded, PluginMixCell mix_cell = nullptr);

  std::string_view name() const noexcept override { return "VST3"; }
  dsp::StereoFrame process(dsp::StereoFrame input, std::optional<dsp::StereoFrame> sidechain) override;
  void process_block(std::span<dsp::StereoFrame> frames, std::span<const dsp::StereoFrame> sidechain) override;

  std::uint32_t latency_frames() const noexcept { return kPluginEffectLatency; }
  // The plug-in's tail, read when the adapter was built (none when bypassed).
  PluginTail tail() const noexcept { return tail_; }
  Vst3RealtimeRunner& runner() noexcept { return *loaded_.runner; }
  float mix() const noexcept { return mix_cell_ ? mix_cell_->load(std::memory_order_relaxed) : loaded_.mix; }

 private:
  // Runs the plug-in on the full input block (routed as `routing_` says)
  // and mixes its output; a side input takes the mid of `sidechain` (the
  // frame that filled the block) for the whole block.
  void run_block(std::optional<dsp::StereoFrame> sidechain);

  Vst3LoadedEffect loaded_;
  PluginMixCell mix_cell_;
  PluginTail tail_;
  Vst3BlockRouting routing_;
  PluginBlockBuffer block_;
};

class StubPluginEffect final : public dsp::Effect {
 public:
  StubPluginEffect(std::string label, float mix) : label_(std::move(label)), mix_(mix) {}

  std::string_view name() const noexcept override { return "HostedPlugin(stub)"; }
  // The input unchanged.
  dsp::StereoFrame process(dsp::StereoFrame input, std::optional<dsp::StereoFrame>) override { return input; }
  void process_block(std::span<dsp::StereoFrame>, std::span<const dsp::StereoFrame>) override {}

  const std::string& label() const noexcept { return label_; }
  float mix() const noexcept { return mix_; }

 private:
  std::string label_;
  float mix_;
};

// The stub for a slot record: its slot label and clamped mix.
dsp::EffectPtr make_stub_effect(const model::HostedPlugin& record);

// The delay in frames a chain processor adds: 63 for a block adapter (also
// inside a crash guard), 0 for anything else.
std::uint32_t plugin_effect_latency(const dsp::Effect& effect) noexcept;

// The tail of a chain processor: a block adapter's (also inside a crash
// guard), unknown for anything else (a stub, a guard without an effect).
PluginTail plugin_effect_tail(const dsp::Effect& effect) noexcept;

}  // namespace quorindel::plugins
