#pragma once
// The playback scheduler: the engine's clock and sequencer. It owns the
// Transport, runs reloads, turns the arrangement into timed engine commands
// just before they are due, keeps the audio callback's clock in step, and
// publishes the playhead and tempo. It never touches the live mixer: all it
// does reaches the audio callback through the AudioCommandQueue.
//
//   SchedulerHandles h(std::move(transport_consumer), document, audio_producer);
//   h.tempo_cell = tempo;  h.playhead_cell = playhead;  h.retire = retire;  ...
//   auto thread = start_scheduler(std::move(h));   // a pass every 500 µs
//   ...
//   thread->stop();  thread->join();                // at shutdown
//
// Tests drive passes themselves with an injected clock:
//
//   Scheduler s(std::move(h), t0);
//   s.pass(t0 + 10ms);                              // 480 transport samples later
//
// One pass, in order:
//   0. the plug-in rate: when the plug-in transport's plug-in rate (the running
//      stream's) differs from the one the chains were built for, the chains'
//      rate follows it, everything sent is forgotten and a channel and
//      plug-in reload is queued, so every built-in chain and plug-in is built
//      again at the stream's rate;
//   1. the CLAP editor gate (ClapEditorGateHook::process_suspend), when attached;
//   2. transport commands in push order: reloads run (below), the rest go to
//      Transport::apply_command; a seek while playing restarts the clip
//      windows at the new position (ArrangementScheduler::restart_windows);
//   3. the clock: playing, the position advances by the transport frames the
//      device played since the previous pass (the device-clock cell), so a
//      device that skips cycles holds it back; without a device clock, or
//      while it has not moved for kDeviceClockTimeout (no stream, a failed
//      one), by 48000 per second of wall-clock time since the previous pass
//      (the fraction of a sample is carried to the next pass); the start edge raises the play generation
//      and leaves the position where playback starts; the stop edge raises
//      it too; every stopped pass empties the scheduling maps and the note
//      feed. A seek while playing raises the generation as well and restarts
//      the clip windows at the new position. After any of these edges a
//      TransportSync of the new generation goes out at once (with the
//      plug-in instruments' latency as lead-in when playing, and on a start
//      from a stop one device buffer more, through which the clock stands
//      too, so that the start position's notes land on time even when the
//      callback takes the sync a buffer before them), before any note of the
//      pass. Under the same hold of the producer lock, just before it, go
//      the stop's AllNotesOff and a seek's note-offs for every sounding
//      plug-in note; while the lock is busy or the ring full, all of it is
//      tried again on every pass and the notes wait in the feed, so every
//      sounding note is ended.
//      A tempo change while playing - from the tempo command or from a reload
//      that takes the document's tempo (the BPM field, TAP, undo, redo, a
//      project load), one and the same path - restarts nothing: the
//      transport kept its beat, the arrangement scheduler moves the frames
//      it keeps to the same beats (ArrangementScheduler::retime), and a
//      TransportSync of the same generation at the new tempo goes out before
//      any note scheduled at it; the callback then moves its clock and the
//      notes waiting in it likewise (TimedEvents::retime), so every note,
//      audio clip and automation step stays on its beat. A tempo that is not
//      positive and finite restarts the run as a seek does;
//   4. the clip step and 5. playlist automation, while playing
//      (arrangement_scheduler.hpp), the clip step looking ahead one device
//      buffer plus kLookAheadMargin;
//   6. the sync: at least every 8 ms a TransportSync, and the audio clips
//      (SyncPlaylistClips) whenever a reload changed the playlist; when the
//      producer lock is busy the step simply runs again next pass;
//   7. the meter at the playhead (beats per bar of the last marker at or
//      before it; 0 when none);
//   8. publishing without locks: the plug-in transport (at least 1 beat per
//      bar), the playhead and tempo cells;
//   9. collecting the retire ring, so what the mixer replaced is destroyed
//      here rather than on the audio thread;
//  10. the plug-in control registry's deferred parameter changes (those the
//      audio thread could not hand over) are applied: nothing to do and no
//      lock taken while there are none.
//
// Reloads: each tries the document lock once; a request that finds it busy
// keeps its scope bits, which are merged with later requests and tried again
// on every pass until the reload runs. Just before a reload the CLAP editor
// gate is asked for the CLAP-editor-open set.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "audio/arrangement_scheduler.hpp"
#include "audio/command_queues.hpp"
#include "audio/engine_sends.hpp"
#include "audio/retire_ring.hpp"
#include "audio/scheduler_reload.hpp"
#include "audio/scheduler_snapshot.hpp"
#include "audio/transport.hpp"
#include "core/guarded.hpp"
#include "model/sequencer_state.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/load_error_registry.hpp"
#include "plugins/transport_state.hpp"

namespace quorindel::audio {

using SchedulerClock = std::chrono::steady_clock;
using SharedDocument = std::shared_ptr<core::Guarded<model::SequencerState>>;

// The time between passes of the scheduler thread.
inline constexpr std::chrono::microseconds kSchedulerPassInterval{500};
// The longest time between two TransportSync commands.
inline constexpr std::chrono::milliseconds kTransportSyncInterval{8};
// How long the device clock may stand still before the scheduler's clock
// goes by the wall clock instead (no stream runs, or it failed).
inline constexpr std::chrono::milliseconds kDeviceClockTimeout{250};
// How far past one device buffer the clip step looks ahead, in transport
// frames (21 ms: a pass and the slack of a busy machine), so that every note
// reaches the callback before the buffer that holds its frame.
inline constexpr std::uint64_t kLookAheadMargin = 1024;

// Everything the scheduler is handed at start-up: the three the constructor
// takes are required, the rest may stay empty.
struct SchedulerHandles {
  SchedulerHandles(TransportCommandConsumer commands, SharedDocument doc, AudioCommandProducer producer)
      : transport_commands(std::move(commands)), document(std::move(doc)), audio(std::move(producer)) {}

  TransportCommandConsumer transport_commands;
  SharedDocument document;
  AudioCommandProducer audio;
  plugins::SharedPluginControlRegistry controls;
  plugins::SharedPluginLoadErrorRegistry load_errors;
  plugins::SharedPluginTransportState plugin_transport;
  SharedTempoCell tempo_cell;
  SharedPlayheadCell playhead_cell;
  SharedRetireRing retire;                        // the mixer's ring, collected every pass
  std::uint32_t mixer_sample_rate = 48000;        // the rate the mixer's chains are built for
  std::shared_ptr<ClapEditorGateHook> clap_gate;  // the CLAP editor gate, when hosting has one
  std::shared_ptr<PluginRackStep> plugin_rack;    // the plug-in rack reload, when hosting has one
  // The device callback's buffer size; without it the clip step does not
  // look ahead (notes still carry their frames).
  SharedDeviceBufferCell device_buffer;
  // The device callback's clock, which the transport follows; without it the
  // transport goes by the wall clock.
  SharedDeviceClockCell device_clock;
};

class Scheduler {
 public:
  // `start` is the instant the clock and the sync measure from.
  Scheduler(SchedulerHandles handles, SchedulerClock::time_point start);

  // One pass at instant `now` (see the header comment).
  void pass(SchedulerClock::time_point now);

  const Transport& transport() const noexcept { return transport_; }
  const SchedulerSnapshot& snapshot() const noexcept { return snapshot_; }
  const ArrangementScheduler& arrangement() const noexcept { return arrangement_; }
  std::uint64_t play_generation() const noexcept { return play_generation_; }
  // Scope bits of reload requests that have not run yet (the document was busy).
  ReloadScope pending_reload() const noexcept { return pending_reload_; }

 private:
  void follow_plugin_rate();
  void run_transport_commands();
  void restart_playing_run();
  void follow_tempo_change(float old_tempo);
  bool try_reload();
  void step_clock(SchedulerClock::time_point now);
  void step_sync(SchedulerClock::time_point now);
  bool send_restart_sync();
  std::uint64_t look_ahead() const noexcept;
  void publish();

  SchedulerHandles h_;
  Transport transport_;
  SchedulerSnapshot snapshot_;
  EngineRackRecord sent_;
  ArrangementScheduler arrangement_;
  std::vector<std::uint64_t> clap_editor_open_;
  ReloadScope pending_reload_{};
  std::uint32_t plugin_rate_ = 0;   // the plug-in transport's rate the chains were built for
  std::uint64_t play_generation_ = 0;
  bool was_playing_ = false;
  // Play, Stop or a seek while playing: the callback's clock re-bases to the
  // position (TransportSync with a new generation) before any note of the
  // new timeline is sent.
  bool restart_ = false;
  // A tempo change while playing on: a TransportSync of the same generation
  // at the new tempo goes out before any note scheduled at it.
  bool retime_ = false;
  bool all_notes_off_ = false;  // the stop's AllNotesOff, sent just before its sync
  bool release_notes_ = false;  // a seek's note-offs for the sounding notes, likewise
  bool starting_ = false;             // the restart is a start from a stop
  std::uint64_t start_hold_ = 0;      // device frames of the start's extra lead-in still to stand through
  double sample_fraction_ = 0.0;
  std::uint64_t device_frames_ = 0;                 // the device clock at the previous pass
  SchedulerClock::time_point device_moved_{};       // when the device clock last moved
  std::uint64_t sent_playlist_generation_ = 0;
  SchedulerClock::time_point last_sync_;
  SchedulerClock::time_point last_clock_;
};

// The running scheduler thread. Destroying the handle stops and joins it.
class SchedulerThread {
 public:
  // Called with the text of a failure caught at the thread's boundary (the
  // pass is abandoned, the loop goes on).
  using FailureHandler = std::function<void(std::string_view)>;

  SchedulerThread(SchedulerHandles handles, FailureHandler on_failure);
  ~SchedulerThread();
  SchedulerThread(const SchedulerThread&) = delete;
  SchedulerThread& operator=(const SchedulerThread&) = delete;

  // Asks the loop to end after its current pass; returns at once.
  void stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
  // Waits until the loop has ended (after stop); harmless when already joined.
  void join();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Starts the scheduler thread: passes every 500 µs until stopped. Without a
// failure handler, failures are printed to standard error as "[scheduler] …".
std::unique_ptr<SchedulerThread> start_scheduler(SchedulerHandles handles,
                                                 SchedulerThread::FailureHandler on_failure = {});

}  // namespace quorindel::audio
