#pragma once
// Crash guards: the wrappers around every plug-in effect and plug-in
// instrument source that the builders hand to the mixer. When a call into the
// wrapped object throws, the guard catches it, bypasses the slot from then on
// and (for processing and note starts) writes one line to standard error. The
// rest of the audio continues; only a rebuild of the chain replaces the guard.
//
//   dsp::EffectPtr fx = CrashGuardEffect::wrap("Acme - Verb", std::move(adapter));
//   fx->process(in, sc);   // the adapter throws: returns `in`, and prints
//   // "Plugin 'Acme - Verb' bypassed after crash (#1) — audio continues; unload the slot to clear"
//
// Faults that are not C++ exceptions (a plug-in writing through a bad
// pointer) are not caught here: the probe child (probe.hpp) exists to find
// such plug-ins before they are loaded.
//
// Runs on the audio thread (or an offline render thread); takes no locks. The
// message is built and written only once, at the failure.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dsp/effect.hpp"
#include "plugins/instrument_source.hpp"

namespace quorindel::plugins {

class CrashGuardEffect final : public dsp::Effect {
 public:
  // Takes ownership of both; a guard without an inner effect passes audio.
  static dsp::EffectPtr wrap(std::string label, dsp::EffectPtr inner);

  CrashGuardEffect(std::string label, dsp::EffectPtr inner) : label_(std::move(label)), inner_(std::move(inner)) {}

  std::string_view name() const noexcept override { return "Guarded"; }
  // The inner effect's frame; the input unchanged once crashed or without one.
  dsp::StereoFrame process(dsp::StereoFrame input, std::optional<dsp::StereoFrame> sidechain) override;
  // The inner effect's block form in one call. When it fails, the frames it
  // had given out keep their output and the rest their input (the block
  // adapters leave them so), exactly as the per-frame form ends.
  void process_block(std::span<dsp::StereoFrame> frames, std::span<const dsp::StereoFrame> sidechain) override;

  bool crashed() const noexcept { return crashed_.load(std::memory_order_relaxed); }
  std::uint32_t crash_count() const noexcept { return crash_count_; }
  const std::string& label() const noexcept { return label_; }
  dsp::Effect* inner() const noexcept { return inner_.get(); }

 private:
  // Counts the failure, bypasses from now on and prints the one line.
  void mark_crashed() noexcept;

  std::string label_;
  std::atomic<bool> crashed_{false};
  dsp::EffectPtr inner_;
  std::uint32_t crash_count_ = 0;
};

class CrashGuardInstrumentSource final : public PluginInstrumentSource {
 public:
  static PluginInstrumentSourcePtr wrap(std::string label, PluginInstrumentSourcePtr inner);

  CrashGuardInstrumentSource(std::string label, PluginInstrumentSourcePtr inner)
      : label_(std::move(label)), inner_(std::move(inner)) {}

  // Silence once crashed or without an inner source. A failure prints
  // "Instrument '{}' bypassed after crash (#{}) — audio continues; unload to clear".
  dsp::StereoFrame next_sample() override;
  // A failure prints "Instrument '{}' bypassed after trigger crash (#{})".
  void trigger_note(const PluginInstrumentMidiBundle& note) override;
  // Release, all-notes-off and bypass failures crash the guard silently.
  void release_note(const PluginInstrumentMidiBundle& note) override;
  // Reaches the inner source even after a crash.
  void set_bypass(bool bypass) override;
  void all_notes_off() override;

  bool crashed() const noexcept { return crashed_.load(std::memory_order_relaxed); }
  std::uint32_t crash_count() const noexcept { return crash_count_; }
  PluginInstrumentSource* inner() const noexcept { return inner_.get(); }

 private:
  bool live() const noexcept { return inner_ != nullptr && !crashed(); }
  void mark_crashed() noexcept;

  std::string label_;
  std::atomic<bool> crashed_{false};
  PluginInstrumentSourcePtr inner_;
  std::uint32_t crash_count_ = 0;
};

}  // namespace quorindel::plugins
