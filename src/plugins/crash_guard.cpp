/*
 * Forwards audio and note calls to a wrapped plug-in and turns a C++ exception from it into a
 * lasting bypass. Except for set_bypass, the forwarding methods test the crashed flag and the
 * inner pointer before calling inside a try block, and their handlers set that flag through
 * mark_crashed. Nothing here clears it, so the slot stays dry or silent for the guard's life.
 */
#include "plugins/crash_guard.hpp"

#include <fmt/format.h>

#include "plugins/diagnostics.hpp"

namespace quorindel::plugins {

namespace {

// Builds and writes the one crash line; never lets a failure out (the audio
// thread is below).
template <class... Args>
void report(fmt::format_string<Args...> format, Args&&... args) noexcept {
  // Formatting allocates and may throw; without the catch, that exception would leave a noexcept
  // function and end the process.
  try {
    write_stderr_line(fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {
  }
}

}  // namespace

dsp::EffectPtr CrashGuardEffect::wrap(std::string label, dsp::EffectPtr inner) {
  return std::make_unique<CrashGuardEffect>(std::move(label), std::move(inner));
}

void CrashGuardEffect::mark_crashed() noexcept {
  ++crash_count_;
  crashed_.store(true, std::memory_order_relaxed);
  report("Plugin '{}' bypassed after crash (#{}) \u2014 audio continues; unload the slot to clear", label_,
         crash_count_);
}

dsp::StereoFrame CrashGuardEffect::process(dsp::StereoFrame input, std::optional<dsp::StereoFrame> sidechain) {
  if (crashed() || !inner_) return input;
  try {
    return inner_->process(input, sidechain);
  } catch (...) {
    mark_crashed();
    return input;
  }
}

void CrashGuardEffect::process_block(std::span<dsp::StereoFrame> frames,
                                     std::span<const dsp::StereoFrame> sidechain) {
  // The block is processed in place, so returning with the frames untouched passes the dry input
  // on.
  if (crashed() || !inner_) return;
  try {
    inner_->process_block(frames, sidechain);
  } catch (...) {
    mark_crashed();
  }
}

PluginInstrumentSourcePtr CrashGuardInstrumentSource::wrap(std::string label, PluginInstrumentSourcePtr inner) {
  return std::make_unique<CrashGuardInstrumentSource>(std::move(label), std::move(inner));
}

// Prints nothing itself, so a caller that reports must do so after this call, or the first failure
// would read #0 instead of #1.
void CrashGuardInstrumentSource::mark_crashed() noexcept {
  ++crash_count_;
  crashed_.store(true, std::memory_order_relaxed);
}

dsp::StereoFrame CrashGuardInstrumentSource::next_sample() {
  if (!live()) return {};
  try {
    return inner_->next_sample();
  } catch (...) {
    mark_crashed();
    report("Instrument '{}' bypassed after crash (#{}) \u2014 audio continues; unload to clear", label_,
           crash_count_);
    return {};
  }
}

void CrashGuardInstrumentSource::trigger_note(const PluginInstrumentMidiBundle& note) {
  if (!live()) return;
  try {
    inner_->trigger_note(note);
  } catch (...) {
    mark_crashed();
    report("Instrument '{}' bypassed after trigger crash (#{})", label_, crash_count_);
  }
}

void CrashGuardInstrumentSource::release_note(const PluginInstrumentMidiBundle& note) {
  if (!live()) return;
  try {
    inner_->release_note(note);
  } catch (...) {
    mark_crashed();
  }
}

void CrashGuardInstrumentSource::set_bypass(bool bypass) {
  // Tests the pointer alone, not live(), so a throw here after an earlier crash raises the count
  // from 1 to 2.
  if (!inner_) return;
  try {
    inner_->set_bypass(bypass);
  } catch (...) {
    mark_crashed();
  }
}

void CrashGuardInstrumentSource::all_notes_off() {
  if (!live()) return;
  try {
    inner_->all_notes_off();
  } catch (...) {
    mark_crashed();
  }
}

}  // namespace quorindel::plugins
