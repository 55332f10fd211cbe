#pragma once
// apply_scheduler_reload: the one road from the document to the scheduler's
// copies (SchedulerSnapshot) and to the mixer's chains and channels. It runs
// on the scheduler thread, with the document locked, when a ReloadAll or
// Reload transport command arrives.
//
//   apply_scheduler_reload(ReloadScope::kPatterns | ReloadScope::kPlaylist, *doc, snapshot, context);
//
// Steps, in order; a step whose bit is clear is skipped:
//   0x02 playlist   copy pattern clips, audio clips, meter markers and playlist
//                   automation; playlist generation + 1; then the patterns as below
//   0x01 patterns   copy the pattern list when the document's pattern revision
//                   differs from the copied one (always on a ReloadAll, 0xff:
//                   a project load or an undo may restore another list under
//                   the same revision)
//   0x04 / 0x08     copy instruments (and the lookup), global tuning, master volume
//   0x04 channels   per instrument, one group: its built-in chain (when changed),
//                   channel and bus routing; one group: global tuning (when
//                   changed), master volume, master and both send chains (when
//                   changed); per bus, one group: its chain (when changed) and channel
//   0x08 plug-ins   the channel step as for 0x04 (once when both bits are set),
//                   then the plug-in rack step (context.plugin_rack, plugin_rack.hpp)
//   0x20 channel settings (only when neither 0x04 nor 0x08 is set): copy each
//                   instrument's volume, pan, sends, mute, solo and frozen flag
//                   (by id) and the master volume into the snapshot, sending
//                   nothing: the shell pushed the channel itself, and automation
//                   now scales the user's fader instead of an old copy
//   0x10 tempo      take the document's tempo keeping the musical position
//                   (when it moved by more than 0.001 BPM), recompute beats per
//                   bar at the playhead, publish the tempo
//
// Each group takes the AudioCommandQueue producer lock with one try; a busy
// lock skips the group (its commands are lost; chains it would have sent are
// sent by the next reload, because only what went into the ring is recorded
// as sent). This operation never waits for a lock.

#include "audio/scheduler_snapshot.hpp"
#include "audio/transport_command.hpp"
#include "model/sequencer_state.hpp"

namespace quorindel::audio {

void apply_scheduler_reload(ReloadScope scope, const model::SequencerState& document, SchedulerSnapshot& snapshot,
                            ReloadContext& context);

// The channel step alone (bit 0x04): what the plug-in rack step also sends
// around its plug-in builds.
void send_channel_groups(const model::SequencerState& document, const SchedulerSnapshot& snapshot,
                         ReloadContext& context);

// The channel-settings step alone (bit 0x20); allocates nothing.
void copy_channel_settings(const model::SequencerState& document, SchedulerSnapshot& snapshot) noexcept;

// The tempo step alone (bit 0x10), with the markers to read beats per bar from.
void apply_tempo_reload(float document_bpm, const std::vector<model::TimeSigMarker>& normalized_markers,
                        ReloadContext& context);

// The numerator of the last normalized marker at or before `beat` + 1e-9;
// 0 when none.
std::uint32_t beats_per_bar_at(const std::vector<model::TimeSigMarker>& normalized_markers, double beat) noexcept;

}  // namespace quorindel::audio
