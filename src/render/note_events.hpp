#pragma once
// Offline note events: every note start and every plug-in note release of the
// arrangement as a ScheduledHit with the frame at which it happens and
// everything needed to play it, produced block by block for a render pass and
// dispatched to the pass's private mixer.
//
//   NoteEventStream stream(doc, samples_per_beat(120, 48000), total_frames);
//   std::vector<ScheduledHit> block;
//   stream.produce_until(4096, block);          // events with frame < 4096, in order
//   for (const auto& hit : block) dispatch_note_event(hit, mixer);
//
// Timing follows live playback:
//   - a note sounds at clip start + bar start + note start_beat +
//     start_offset_ticks / 1920; at 120 BPM (24000 frames per beat) a note at
//     clip start 1, bar offset 4, start_beat 0.5 and 960 ticks starts at frame
//     round(6.0 x 24000) = 144000 (half away from zero; a negative beat gives
//     frame 0). Only notes inside their bar, 0 <= start < beats_per_bar, play;
//   - a repeating clip with a positive length_beats loops with that period
//     inside the span playlist_end_beat reserves (four pattern lengths); a
//     loop shorter than the pattern plays only the notes inside the loop;
//   - a non-repeating clip with a positive length_beats stops there; one
//     without a length plays its whole pattern;
//   - a plug-in note is released at its own end (max(duration, 0) beats after
//     its start, across bar lines), or at the latest where its loop wraps,
//     its pattern ends or its clip stops; sample notes get no release (their
//     voices play the sample to its end);
//   - notes take the tuning of their bar (model::effective_tuning_for_bar).
//
// Order: by frame; at one frame, releases of notes that started earlier come
// first, then starts in clip, bar and note order, each start followed by its
// own release when both fall on that frame.
//
// MPE (plug-in instrument in mode Mpe, pattern naming an instrument): note ids
// count 1, 2, 3 ... per instrument in the order the notes start, and member
// channels rotate 2 ... 16 (model::MpeVoicePool); a release carries its start's
// id and channel. Other modes use note id 0 and no channel.
//
// Memory does not grow with the arrangement's length: the stream keeps one
// sorted note list per placed pattern, a few numbers per clip and the
// releases still to come.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <unordered_map>
#include <vector>

#include "audio/mixer.hpp"
#include "model/microtonal_midi.hpp"
#include "model/pattern.hpp"
#include "model/sample.hpp"
#include "model/sequencer_state.hpp"
#include "model/tuning.hpp"
#include "plugins/instrument_source.hpp"

namespace quorindel::render {

// One note event of a render pass.
struct ScheduledHit {
  std::uint64_t frame = 0;                               // frame of the pass (48000 per second)
  bool release = false;                                  // false: note start; true: plug-in note end
  std::optional<std::uint64_t> instrument_id;            // the pattern's instrument_id as stored
  std::optional<model::SampleId> instrument_sample_id;   // that instrument's sample_id
  model::Tuning tuning;                                  // the bar's effective tuning
  model::SequencedNote note;
  bool plugin_instrument = false;                        // the instrument hosts a plug-in instrument
  float bend_range_cents = model::kDefaultBendRangeCents;
  float reference_hz = 440.0f;
  std::uint8_t root_note = model::kDefaultMidiRoot;
  std::optional<model::MicrotonalMidiMode> midi_mode;    // set with plugin_instrument
  std::uint32_t note_id = 0;                             // MPE note number (0 outside MPE)
  std::optional<std::uint8_t> mpe_channel;               // MPE member channel 2..16
};

// frame = round(beat x samples_per_beat), half away from zero, saturated to
// 0 .. 2^64 - 1 (NaN and negative beats give 0).
std::uint64_t beat_to_frame(double beat, double samples_per_beat) noexcept;

class NoteEventStream {
 public:
  // Reads `doc` while producing: it must outlive the stream, unchanged.
  NoteEventStream(const model::SequencerState& doc, double samples_per_beat, std::uint64_t total_frames);
  ~NoteEventStream();
  NoteEventStream(const NoteEventStream&) = delete;
  NoteEventStream& operator=(const NoteEventStream&) = delete;

  // Appends, in dispatch order, every event with a frame below
  // min(end_frame, total frames) that was not produced before.
  void produce_until(std::uint64_t end_frame, std::vector<ScheduledHit>& out);

 private:
  struct PatternPlan;
  struct ClipPlan;
  struct PendingRelease {
    std::uint64_t frame;
    std::uint64_t seq;
    ScheduledHit hit;
  };
  struct LaterRelease {
    bool operator()(const PendingRelease& a, const PendingRelease& b) const noexcept {
      return a.frame != b.frame ? a.frame > b.frame : a.seq > b.seq;
    }
  };
  struct StartCandidate;

  void collect_starts(std::uint64_t from, std::uint64_t to, std::vector<StartCandidate>& out) const;
  void emit_releases_before(std::uint64_t frame, std::uint64_t seq, std::vector<ScheduledHit>& out);
  void build_pattern_plan(const model::Pattern& pattern, PatternPlan& plan) const;

  const model::SequencerState& doc_;
  double samples_per_beat_;
  std::uint64_t total_frames_;
  std::uint64_t produced_until_ = 0;
  std::uint64_t next_seq_ = 0;
  std::vector<PatternPlan> patterns_;  // by position in doc.patterns (built for placed patterns)
  std::vector<ClipPlan> clips_;
  std::priority_queue<PendingRelease, std::vector<PendingRelease>, LaterRelease> releases_;
  struct MpeState {
    model::MpeVoicePool pool;
    std::uint32_t started = 0;
  };
  std::unordered_map<std::uint64_t, MpeState> mpe_;  // by instrument id
};

// Every event of a pass at once (tests, short renders): the stream drained to
// the total frame count.
std::vector<ScheduledHit> build_note_events(const model::SequencerState& doc, double samples_per_beat,
                                            std::uint64_t total_frames);

// The bundle a plug-in event sends: the step's MIDI translation with the
// event's tuning and settings; channel = MPE channel - 1 in mode Mpe (0
// without a channel), else 0; velocity = max(1, round(clamp(volume, 0, 1) x
// 127)) for a start (volume 0 -> 1, 2.0 -> 127) and 0 for a release, which
// carries no tuning messages.
plugins::PluginInstrumentMidiBundle plugin_bundle_for(const ScheduledHit& hit);

// Plays one event on the pass's mixer. A plug-in event goes to the
// instrument's source (trigger or release; nothing without an instrument id,
// a mode or a source); a sample event starts a voice with the instrument's
// sample (else the note's own), gain = volume, pan, rate =
// tuning.playback_ratio(step), start 0, routed to the instrument id (Direct
// without one).
void dispatch_note_event(const ScheduledHit& hit, audio::Mixer& mixer);

}  // namespace quorindel::render
