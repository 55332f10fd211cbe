#pragma once
// Arrangement scheduling: while the transport plays, every scheduler pass
// turns the pattern clips of the SchedulerSnapshot into note windows for the
// note feed, applies each pattern's own automation, and evaluates the
// playlist's automation lanes at the playhead.
//
//   ArrangementScheduler arrangement;                       // scheduler thread
//   arrangement.run_clip_step(snapshot, transport, producer);
//   arrangement.run_playlist_automation_step(snapshot, transport, producer);
//   arrangement.clear_on_stop();                            // every stopped pass
//
// Clip step, for each clip i in list order (note_timing.hpp has the rules):
//   the clip-local beat (wrapped for a repeating clip) at the look-ahead
//   position, taken no further than the clip's limit, gives the cursor (bar,
//   offset). The window runs from the clip's last-scheduled cursor (a new
//   clip: the clip-local beat at the transport position, so starting in
//   mid-bar fires only notes at or after it; the pattern start when the clip
//   starts later) to the cursor: the rest of the last bar, the bars between,
//   the current bar up to the offset; a repeating clip that wrapped runs to
//   its limit and on from the pattern start. Every note carries its due
//   transport frame. Sounding plug-in notes are released when the window
//   passes their end (before notes starting at the same beat start), every
//   note of a clip at its wrap, and at its limit, each at its end frame.
//   Each bar's notes play in that bar's effective tuning (bar, pattern,
//   instrument, global), as the model resolves it.
// Automation steps: automation is evaluated on steps of the transport frame,
//   each value sent with its step's frame as its due frame, so the callback
//   applies it there (timed_events.hpp) like a note, up to the same
//   look-ahead as the notes. The steps of a playing run are its start
//   position, then every multiple of the step size after it (a pass that
//   finds its next step already behind the position starts again at the
//   position); Stop and a seek start afresh, a tempo change while playing
//   moves the next step to the same beat at the new tempo (retime).
// A tempo change while playing restarts nothing: what was scheduled stays
//   scheduled (the callback moves it to its beat at the new tempo), the
//   windows go on from their cursors, and a look-ahead that fell behind what
//   was scheduled (the tempo went down) schedules nothing until it passes it.
// Pattern automation, per clip whose pattern names an instrument and has
//   points in a lane: on steps of 256 transport frames the volume lane at
//   the clip-local beat of the step scales the instrument volume
//   (SetInstrumentVolume: the fader alone, so mute, solo, pan and sends keep
//   the user's settings); on steps of 1024 the effect lane moves a parameter
//   of the first enabled built-in effect in place (UpdateInstrumentEffect):
//   the running processor keeps its tail and nothing is rebuilt or allocated.
//   Steps where the clip does not play send nothing.
// Playlist automation: on steps of 256 transport frames, the master lane
//   (SetMasterVolume), each automated instrument's volume
//   (SetInstrumentVolume) and plug-in parameters (SetPluginParameter).
//   Volumes scale the snapshot's fader settings, which follow the user's
//   channel edits (the channel-settings reload, scheduler_reload.hpp).
//
// Every step only tries the AudioCommandQueue producer lock; a busy lock or a
// full ring loses that command. A pass allocates nothing in steady state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/note_feed.hpp"
#include "audio/note_timing.hpp"
#include "audio/scheduler_snapshot.hpp"
#include "audio/transport.hpp"
#include "model/effect_model.hpp"

namespace quorindel::audio {

// The transport frames of a clip's next pattern-automation steps (volume,
// effects).
struct PatternAutomationEntry {
  std::optional<std::uint64_t> next_volume_step;    // none: the run's first step is the position
  std::optional<std::uint64_t> next_effects_step;
};

// Where a clip's notes land in one clip step: the arrangement beat of the
// pattern start in the repetition the step reaches, transport frames per beat
// (0: untimed), and the clip-local beat at the transport position, where a
// clip's first window starts (none: the clip starts later, its first window
// at the pattern start).
struct ClipTiming {
  double origin = 0.0;
  double samples_per_beat = 0.0;
  std::optional<double> entry_local;
};

// The arrangement beat where the repetition holding clip-local beat `local`
// (at arrangement beat `beat`) starts: start + k x length for a repeating
// clip, the clip start otherwise. Clip at 8, length 4, beat 13.5, local 1.5:
// 12.
double repetition_origin(const model::PatternClip& clip, double beat, double local) noexcept;

class ArrangementScheduler {
 public:
  ArrangementScheduler();

  // The clip step and pattern automation (playing passes only). Notes are
  // scheduled up to `look_ahead` transport frames past the transport
  // position, each carrying its due frame.
  void run_clip_step(const SchedulerSnapshot& snapshot, const Transport& transport, AudioCommandProducer& producer,
                     std::uint64_t look_ahead = 0);
  // The playlist-automation step (playing passes only), its steps up to
  // `look_ahead` transport frames past the position.
  void run_playlist_automation_step(const SchedulerSnapshot& snapshot, const Transport& transport,
                                    AudioCommandProducer& producer, std::uint64_t look_ahead = 0);
  // A seek while playing: each clip's windows start afresh at the new
  // position (its current bar's notes before the playhead fire, as on
  // entering playback) instead of running over everything between the old
  // and the new position. The sounding plug-in notes stay in the feed until
  // release_sounding_notes sends their note-offs.
  void restart_windows() noexcept;
  // Pushes an untimed note-off for every sounding plug-in note into the held
  // producer; a note the full ring refused stays for the next call (false).
  bool release_sounding_notes(AudioCommandProducer::Locked& producer);
  // A tempo change while playing on: the windows go on from where they are
  // (the look-ahead never steps back over what was scheduled, so nothing
  // fires twice), and every frame kept here - the sounding notes' ends and
  // the next automation steps - moves to the same beat at the new tempo
  // (retime_frame with `ratio`, old BPM / new BPM).
  void retime(double ratio) noexcept;
  // Every stopped pass: empties the last-scheduled and pattern-automation
  // maps and the note feed (keeping their room).
  void clear_on_stop() noexcept;
  // Makes room for `clip_count` clips (a reload calls it, so a pass need not).
  void reserve_clips(std::size_t clip_count);

  const std::optional<PatternCursor>& last_scheduled(std::size_t clip) const;
  const midi_feed::NoteFeedState& feed() const noexcept { return feed_; }
  // The transport frame of the next playlist-automation step; none before
  // a playing run's first.
  std::optional<std::uint64_t> next_playlist_automation_step() const noexcept { return next_playlist_step_; }

 private:
  struct ClipRun;
  void schedule_clip(std::size_t index, const model::PatternClip& clip, const model::Pattern& pattern, double local,
                     const ClipTiming& timing, const SchedulerSnapshot& snapshot, AudioCommandProducer& producer);
  void automate_pattern(std::size_t index, const model::PatternClip& clip, const model::Pattern& pattern,
                        const SchedulerSnapshot& snapshot, const Transport& transport, std::uint64_t ahead,
                        AudioCommandProducer& producer);

  std::vector<std::optional<PatternCursor>> last_scheduled_;
  std::vector<std::optional<PatternAutomationEntry>> pattern_automation_;
  std::optional<std::uint64_t> next_playlist_step_;
  // The arrangement beat the clip step has scheduled up to in this run; a
  // look-ahead that falls behind it (the tempo went down) waits for it.
  std::optional<double> scheduled_beat_;
  midi_feed::NoteFeedState feed_;
  model::EffectChain automated_chain_;
};

}  // namespace quorindel::audio
