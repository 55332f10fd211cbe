#pragma once
// The contract between the mixer and an instrument whose generator is a
// hosted plug-in.
//
// PluginInstrumentSource is the abstract generator the mixer owns, one per
// such instrument (the CLAP and VST3 sources and the crash guard wrapping
// them implement it). PluginInstrumentMidiBundle is one note event for it,
// built by the note feed, carried inside an engine command and handed over by
// the mixer.
//
//   PluginInstrumentMidiBundle on{.key = 60, .velocity = 100};   // middle C, centre bend
//   source->trigger_note(on);
//   source->release_note(PluginInstrumentMidiBundle::note_off(on));  // velocity 0
//
// Contract for implementations:
//   - every operation is answered; one that does not apply to the current
//     state (a note while bypassed, releasing a note that is not sounding)
//     does nothing rather than fail;
//   - the mixer calls from the audio thread only, one call at a time, once
//     per output frame for next_sample; a source is never shared between
//     threads while it runs;
//   - next_sample never allocates and never waits for a lock the UI holds.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dsp/effect.hpp"
#include "model/microtonal_midi.hpp"

namespace quorindel::plugins {

// One note event for a plug-in instrument. A plain value: the command that
// carries it owns it; a source keeps only what its own note bookkeeping needs.
struct PluginInstrumentMidiBundle {
  // Complete system-exclusive messages of the note's microtonal translation,
  // sent before the note when present.
  std::optional<model::MidiMessage> scale_tuning_message;
  std::optional<model::MidiMessage> note_tuning_message;
  std::uint32_t note_id = 0;        // 0: the source numbers the note itself
  std::uint16_t pitch_bend = 8192;  // 14-bit, 8192 = centre
  model::MicrotonalMidiMode mode = model::MicrotonalMidiMode::PitchBend;
  std::uint8_t channel = 0;         // 0-based MIDI channel
  std::uint8_t key = 60;            // MIDI note 0..127
  std::uint8_t velocity = 0;        // 1..127 for a note-on, 0 in a note-off

  // The note-off of a note: the same id, bend, mode, channel and key, no
  // tuning messages, velocity 0.
  static PluginInstrumentMidiBundle note_off(const PluginInstrumentMidiBundle& on) {
    PluginInstrumentMidiBundle off;
    off.note_id = on.note_id;
    off.pitch_bend = on.pitch_bend;
    off.mode = on.mode;
    off.channel = on.channel;
    off.key = on.key;
    off.velocity = 0;
    return off;
  }

  bool is_note_off() const noexcept { return velocity == 0; }

  friend bool operator==(const PluginInstrumentMidiBundle&, const PluginInstrumentMidiBundle&) = default;
};

class PluginInstrumentSource {
 public:
  virtual ~PluginInstrumentSource() = default;

  // The next stereo frame; called once per output frame, sounding or not.
  virtual dsp::StereoFrame next_sample() = 0;
  // Starts a note.
  virtual void trigger_note(const PluginInstrumentMidiBundle& note) = 0;
  // Ends a note.
  virtual void release_note(const PluginInstrumentMidiBundle& note) = 0;
  // true silences the source; false lets it sound.
  virtual void set_bypass(bool bypass) = 0;
  // Ends every sounding note.
  virtual void all_notes_off() = 0;

 protected:
  PluginInstrumentSource() = default;
  PluginInstrumentSource(const PluginInstrumentSource&) = default;
  PluginInstrumentSource& operator=(const PluginInstrumentSource&) = default;
};

// The mixer's exclusive ownership of a source.
using PluginInstrumentSourcePtr = std::unique_ptr<PluginInstrumentSource>;

}  // namespace quorindel::plugins
