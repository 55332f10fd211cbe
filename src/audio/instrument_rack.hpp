#pragma once
// InstrumentRack: one insert chain of the mixer (an instrument's, a bus's,
// a send return's or the master's), run one stereo frame at a time.
//
//   InstrumentRack rack;
//   auto old_builtins = rack.rebuild_effects(chain, 48000, tuning);     // built-in processors
//   auto old_plugins = rack.set_plugin_processors(std::move(plugins));  // hosted plug-ins
//   StereoFrame out = rack.process_with_sources(in, inputs);
//
// Built-in processors run first, in chain order, each with the frame of its
// side-chain source; then the plug-in processors, without side-chain. An empty
// rack passes the frame through. Rebuilding or replacing one list leaves the
// other alone. Rebuilding allocates; processing never does.
//
// The setters hand back the processors they replace, so the caller chooses
// where they die: the mixer passes them to its retire ring, keeping their
// teardown off the audio thread; a caller that ignores the result destroys
// them on the spot.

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

// The frame of `source` among `inputs`; None gives none.
std::optional<dsp::StereoFrame> resolve_sidechain(const model::SidechainSource& source,
                                                  const SidechainInputs& inputs) noexcept;

class InstrumentRack {
 public:
  InstrumentRack() = default;
  InstrumentRack(InstrumentRack&&) noexcept = default;
  InstrumentRack& operator=(InstrumentRack&&) noexcept = default;

  // Replaces the built-in processors with one made by dsp::make_processor
  // (kind, sample_rate, tuning) for each enabled model, in order, keeping its
  // side-chain source. Disabled slots leave no trace. Plug-ins stay. Returns
  // the previous built-in processors.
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

  std::size_t builtin_count() const noexcept { return builtin_.size(); }
  std::size_t plugin_count() const noexcept { return plugins_.size(); }
  bool empty() const noexcept { return builtin_.empty() && plugins_.empty(); }
  std::span<const dsp::EffectPtr> builtin_processors() const noexcept { return builtin_; }
  std::span<const dsp::EffectPtr> plugin_processors() const noexcept { return plugins_; }
  std::span<const model::SidechainSource> sidechain_sources() const noexcept { return sidechain_sources_; }

 private:
  std::vector<dsp::EffectPtr> builtin_;
  std::vector<dsp::EffectPtr> plugins_;
  std::vector<model::SidechainSource> sidechain_sources_;  // one per built-in processor
};

}  // namespace quorindel::audio
