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
// Pattern automation, per clip whose pattern names an instrument and has
//   points in a lane: once per block of 256 transport samples the volume lane
//   at the clip-local beat scales the instrument volume (SetInstrumentVolume:
//   the fader alone, so mute, solo, pan and sends keep the user's settings);
//   once per 1024 the effect lane moves a parameter of the first enabled
//   built-in effect in place (UpdateInstrumentEffect): the running processor
//   keeps its tail and nothing is rebuilt or allocated.
// Playlist automation: once per block of 256 transport samples, the master
//   lane (SetMasterVolume), each automated instrument's volume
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

// Transport positions at a clip's last pattern-automation updates (volume,
// effects), samples.
struct PatternAutomationEntry {
  std::uint64_t volume_position = 0;
  std::uint64_t effects_position = 0;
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
  // The playlist-automation step (playing passes only).
  void run_playlist_automation_step(const SchedulerSnapshot& snapshot, const Transport& transport,
                                    AudioCommandProducer& producer);
  // A seek while playing: every sounding plug-in note is released and each
  // clip's windows start afresh at the new position (its current bar's notes
  // before the playhead fire, as on entering playback) instead of running
  // over everything between the old and the new position.
  void restart_windows(AudioCommandProducer& producer);
  // Every stopped pass: empties the last-scheduled and pattern-automation
  // maps and the note feed (keeping their room).
  void clear_on_stop() noexcept;
  // Makes room for `clip_count` clips (a reload calls it, so a pass need not).
  void reserve_clips(std::size_t clip_count);

  const std::optional<PatternCursor>& last_scheduled(std::size_t clip) const;
  const midi_feed::NoteFeedState& feed() const noexcept { return feed_; }
  std::uint64_t last_playlist_automation_position() const noexcept { return last_playlist_automation_; }

 private:
  struct ClipRun;
  void schedule_clip(std::size_t index, const model::PatternClip& clip, const model::Pattern& pattern, double local,
                     const ClipTiming& timing, const SchedulerSnapshot& snapshot, AudioCommandProducer& producer);
  void automate_pattern(std::size_t index, const model::Pattern& pattern, double local,
                        const SchedulerSnapshot& snapshot, std::uint64_t position, AudioCommandProducer& producer);

  std::vector<std::optional<PatternCursor>> last_scheduled_;
  std::vector<std::optional<PatternAutomationEntry>> pattern_automation_;
  std::uint64_t last_playlist_automation_ = 0;
  midi_feed::NoteFeedState feed_;
  model::EffectChain automated_chain_;
};

}  // namespace quorindel::audio
