#pragma once
// The note feed: one note of a pattern bar becomes the engine commands that
// make it sound. A note of a sample instrument starts a voice (Trigger) with
// the pitch ratio of its scale step; a note of a plug-in instrument becomes a
// PluginNoteOn now and a PluginNoteOff when the clip step reaches its end.
//
//   NoteFeedState feed;                                   // scheduler thread, reserved once
//   NoteInstrument who{.tuning = &bar_tuning, .plugin = true, .instrument = 7, .midi = settings};
//   schedule_note_in_window(producer, clip, who, note, 0.0, 0.5, {bar_start, limit}, feed);
//   release_clip_notes(producer, feed, clip, 0.5, false); // note-offs whose end is before 0.5
//
// Every command goes through push_midi_command: one try of the producer lock,
// the command is lost when it is busy or the ring is full. The feed never
// waits and, in steady state, never allocates (room for sounding notes and
// MPE pools is reserved; tuning messages of the Mts and Mpe modes are the
// only bytes a note carries).
//
// Sounding plug-in notes are kept one entry per note, in start order, with the
// key, bend, channel and id their note-on used and the pattern beat their
// note-off is due. So two notes on one key end first in, first out, each with
// its own id and channel, and a note that runs across bar lines is released at
// its own end (at the latest where its clip wraps or stops).
//
// MPE: each instrument has its own pool of member channels (2 ... 16, round
// robin) and note ids 1, 2, 3, ...; both start again when playback starts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/commands.hpp"
#include "core/flat_map.hpp"
#include "model/microtonal_midi.hpp"
#include "model/pattern.hpp"
#include "model/sample.hpp"
#include "model/tuning.hpp"
#include "plugins/instrument_source.hpp"

namespace quorindel::audio::midi_feed {

// Who plays a note, as the clip step resolved it for the note's bar.
struct NoteInstrument {
  const model::Tuning* tuning = nullptr;    // the bar's effective tuning (never null when used)
  std::optional<model::SampleId> sample;    // the instrument's own sample, when it has one
  bool plugin = false;                      // the instrument hosts a plug-in instrument
  std::optional<std::uint64_t> instrument;  // the pattern's instrument id
  model::MicrotonalMidiSettings midi;       // bend range, 440 Hz, root, mode
};

// One plug-in note that has started and not yet been released.
struct SoundingNote {
  std::size_t clip = 0;   // pattern-clip index
  double end_beat = 0.0;  // pattern beat at which it is released
  std::uint64_t instrument = 0;
  std::uint32_t note_id = 0;
  std::uint16_t pitch_bend = 8192;
  std::uint8_t channel = 0;  // 0-based, as sent
  std::uint8_t key = 60;
  model::MicrotonalMidiMode mode = model::MicrotonalMidiMode::PitchBend;
  std::optional<std::uint64_t> end_frame{};  // transport frame its note-off is due at (timed notes)
};

// An instrument's MPE pool: its member-channel rotation and how many notes it
// has numbered since playback started.
struct MpeState {
  model::MpeVoicePool pool;
  std::uint32_t allocated = 0;
};

// Room reserved up front; beyond it the feed grows its lists (once).
inline constexpr std::size_t kSoundingNoteRoom = 1024;
inline constexpr std::size_t kMpePoolRoom = 64;
inline constexpr std::size_t kClipCountRoom = 1024;

// The feed's state, owned by the scheduler thread and emptied on every
// stopped pass.
class NoteFeedState {
 public:
  NoteFeedState();

  // Empties the MPE pools and the sounding notes, keeping their room.
  void clear() noexcept;

  MpeState& mpe(std::uint64_t instrument);
  // Records a started note.
  void add(const SoundingNote& note);
  // Sounding notes of `clip`.
  std::uint32_t count_for_clip(std::size_t clip) const noexcept {
    return clip < per_clip_.size() ? per_clip_[clip] : overflow_;
  }
  const core::FlatMap<std::uint64_t, MpeState>& mpe_pools() const noexcept { return mpe_; }
  const std::vector<SoundingNote>& sounding() const noexcept { return sounding_; }

  // A tempo change while playing on: every sounding note's end frame moves
  // to the same beat at the new tempo (retime_frame with `ratio`, old BPM /
  // new BPM), as the notes waiting in the callback do.
  void retime(double ratio) noexcept;

  // Releases (in start order) the sounding notes for which due(note) holds,
  // handing each to release(note).
  template <class Due, class Release>
  void release_if(Due&& due, Release&& release) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sounding_.size(); ++i) {
      if (due(sounding_[i])) {
        release(sounding_[i]);
        uncount(sounding_[i].clip);
      } else {
        if (kept != i) sounding_[kept] = sounding_[i];
        ++kept;
      }
    }
    sounding_.resize(kept);
  }

 private:
  void uncount(std::size_t clip) noexcept;

  core::FlatMap<std::uint64_t, MpeState> mpe_;
  std::vector<SoundingNote> sounding_;
  // Sounding notes per clip index (clips past the room share one count).
  std::vector<std::uint32_t> per_clip_;
  std::uint32_t overflow_ = 0;
};

// Tries the producer lock once and pushes; false (the command destroyed) when
// the lock is busy or the ring is full.
bool push_midi_command(AudioCommandProducer& producer, AudioCommand&& command);

// The note-on bundle of scale step `step`: the translation's tuning messages,
// bend and MIDI note as key, `note_id`, the settings' mode, channel c - 1 in
// Mpe mode with `mpe` set (0 when c is 0), else 0, and velocity
// note_velocity(volume).
plugins::PluginInstrumentMidiBundle step_to_plugin_instrument_midi(const model::Tuning& tuning, std::int16_t step,
                                                                   float volume,
                                                                   const model::MicrotonalMidiSettings& settings,
                                                                   bool mpe, std::uint8_t channel,
                                                                   std::uint32_t note_id);

// Where a note's bar starts in its pattern, and the pattern beat no note of
// the clip sounds past (clip_play_limit_beats).
// With a positive `samples_per_beat` the notes are timed: a note at pattern
// beat b is due at transport frame round((origin_beat + b) x
// samples_per_beat), where origin_beat is the arrangement beat of the
// pattern's start in the clip's current repetition (as offline renders place
// it), and its note-off at the frame of its end likewise.
struct NoteSpan {
  double bar_start = 0.0;
  double limit = 0.0;
  double origin_beat = 0.0;
  double samples_per_beat = 0.0;  // 0: untimed, applied at once
};

// The transport frame of arrangement beat `beat`: round(beat x
// samples_per_beat), saturated. Beat 1.5 at 24000 per beat -> 36000.
std::uint64_t beat_to_transport_frame(double beat, double samples_per_beat) noexcept;

// Starts the note when window_start <= its start in the bar < window_end
// (beats from the bar start). A sample instrument (or a pattern without
// instrument) pushes Trigger: the instrument's sample or else the note's own,
// gain = volume, pan, rate = playback_ratio(step), start 0, routed to the
// pattern's instrument or Direct. A plug-in instrument named by the pattern
// pushes PluginNoteOn and records the note as sounding until its end
// (note_end_in_pattern with `span`). Returns true when it started.
bool schedule_note_in_window(AudioCommandProducer& producer, std::size_t clip, const NoteInstrument& who,
                             const model::SequencedNote& note, double window_start, double window_end, NoteSpan span,
                             NoteFeedState& feed);

// Releases, in start order, the sounding notes of `clip` whose end is before
// `before` (or at it, with `inclusive`): PluginNoteOff with the id, bend,
// channel, key and mode of its note-on, due at its end frame when timed.
void release_clip_notes(AudioCommandProducer& producer, NoteFeedState& feed, std::size_t clip, double before,
                        bool inclusive);

// Releases every sounding note of `clip` whatever its end: at once, or with
// `at_end` (a repeating clip's wrap) each at its own end frame when timed.
void release_all_clip_notes(AudioCommandProducer& producer, NoteFeedState& feed, std::size_t clip,
                            bool at_end = false);

// Releases the sounding notes of clips at index `first_clip` and beyond (clips
// a playlist reload removed).
void release_notes_from_clip(AudioCommandProducer& producer, NoteFeedState& feed, std::size_t first_clip);

// A restart of the clip windows (a seek while playing): pushes an untimed
// note-off for every sounding note into the producer the caller holds, and
// forgets each note whose note-off went into the ring. A note the full ring
// refused stays sounding in the feed, for the next try; false then.
bool release_every_note(AudioCommandProducer::Locked& producer, NoteFeedState& feed);

}  // namespace quorindel::audio::midi_feed
