#include "audio/scheduler.hpp"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "plugins/instrument_sources.hpp"

namespace quorindel::audio {

Scheduler::Scheduler(SchedulerHandles handles, SchedulerClock::time_point start)
    : h_(std::move(handles)), last_sync_(start), last_clock_(start) {
  clap_editor_open_.reserve(16);
  if (h_.plugin_transport) plugin_rate_ = h_.plugin_transport->plugin_sample_rate();
}

void Scheduler::pass(SchedulerClock::time_point now) {
  follow_plugin_rate();
  if (h_.clap_gate) h_.clap_gate->process_suspend();
  run_transport_commands();
  step_clock(now);
  const bool restarting = restart_ || retime_ || all_notes_off_ || release_notes_;
  const bool synced = !restarting || send_restart_sync();
  if (restarting && synced) last_sync_ = now;
  if (transport_.playing && synced) {
    arrangement_.run_clip_step(snapshot_, transport_, h_.audio, look_ahead());
    arrangement_.run_playlist_automation_step(snapshot_, transport_, h_.audio, look_ahead());
  }
  step_sync(now);
  const double beat = static_cast<double>(transport_.position) / transport_.samples_per_beat() + 1e-9;
  transport_.beats_per_bar = beats_per_bar_at(snapshot_.normalized_meter_markers, beat);
  publish();
  if (h_.retire) h_.retire->collect();
  if (h_.controls) h_.controls->apply_deferred_parameters();
}

void Scheduler::follow_plugin_rate() {
  if (!h_.plugin_transport) return;
  const std::uint32_t rate = h_.plugin_transport->plugin_sample_rate();
  if (rate == plugin_rate_) return;
  plugin_rate_ = rate;
  h_.mixer_sample_rate = rate;
  sent_.clear();
  if (h_.plugin_rack) h_.plugin_rack->rebuild_everything();
  pending_reload_ = pending_reload_ | ReloadScope::kChannels | ReloadScope::kPlugins;
}

void Scheduler::run_transport_commands() {
  const float tempo_before = transport_.tempo;
  bool tried = false;
  while (std::optional<TransportCommand> command = h_.transport_commands.pop()) {
    if (command->is_reload()) {
      pending_reload_ = pending_reload_ | command->reload_scope();
      tried = true;
      try_reload();
    } else {
      transport_.apply_command(*command);
      const bool seek =
          command->kind == TransportCommandKind::SeekBar || command->kind == TransportCommandKind::SeekBeat;
      if (seek && was_playing_ && transport_.playing) restart_playing_run();
    }
  }
  if (!tried && pending_reload_.bits != 0) try_reload();
  if (transport_.tempo != tempo_before) follow_tempo_change(tempo_before);
}

void Scheduler::restart_playing_run() {
  arrangement_.restart_windows();
  release_notes_ = true;
  ++play_generation_;
  restart_ = true;
}

void Scheduler::follow_tempo_change(float old_tempo) {
  // Whatever changed the tempo (the tempo command, or a reload that took the
  // document's: the BPM field, TAP, undo, redo, a project load), the
  // transport has kept its beat; so does everything on the playing run.
  if (!(was_playing_ && transport_.playing) || restart_) return;  // a start, stop or seek re-bases anyway
  if (const std::optional<double> ratio = retime_ratio(old_tempo, transport_.tempo)) {
    arrangement_.retime(*ratio);
    retime_ = true;
  } else {
    restart_playing_run();  // no beat survives a tempo of 0
  }
}

bool Scheduler::try_reload() {
  auto document = h_.document->try_lock();
  if (!document) return false;
  clap_editor_open_.clear();
  if (h_.clap_gate) h_.clap_gate->copy_open_set(clap_editor_open_);
  ReloadContext context{.audio = &h_.audio,
                        .transport = &transport_,
                        .tempo_cell = h_.tempo_cell.get(),
                        .sent = &sent_,
                        .mixer_sample_rate = h_.mixer_sample_rate,
                        .controls = h_.controls,
                        .load_errors = h_.load_errors,
                        .plugin_transport = h_.plugin_transport,
                        .clap_editor_open = std::move(clap_editor_open_),
                        .plugin_rack = h_.plugin_rack.get()};
  const ReloadScope scope = pending_reload_;
  pending_reload_ = ReloadScope{};
  apply_scheduler_reload(scope, **document, snapshot_, context);
  clap_editor_open_ = std::move(context.clap_editor_open);
  arrangement_.reserve_clips(snapshot_.pattern_clips.size());
  return true;
}

void Scheduler::step_clock(SchedulerClock::time_point now) {
  // The device's frames since the previous pass, while its clock runs.
  std::optional<std::uint64_t> device_step;
  if (h_.device_clock) {
    const std::uint64_t frames = h_.device_clock->load(std::memory_order_acquire);
    if (frames != device_frames_) {
      device_step = frames > device_frames_ ? frames - device_frames_ : 0;
      device_frames_ = frames;
      device_moved_ = now;
    } else if (frames != 0 && now - device_moved_ < kDeviceClockTimeout) {
      device_step = 0;
    }
  }
  if (transport_.playing && (restart_ || !was_playing_)) {
    // Playback (re)starts here: the position stays where it starts.
    if (!was_playing_) {
      ++play_generation_;
      starting_ = true;
    }
    restart_ = true;
    was_playing_ = true;
  } else if (transport_.playing) {
    std::uint64_t step = 0;
    if (device_step) {
      step = *device_step;
      sample_fraction_ = 0.0;
    } else {
      const std::chrono::duration<double> dt = now > last_clock_ ? now - last_clock_ : SchedulerClock::duration{0};
      const double advance = static_cast<double>(kTransportSampleRate) * dt.count() + sample_fraction_;
      const double whole = std::floor(advance);
      sample_fraction_ = advance - whole;
      step = position_from_samples(whole);
    }
    // The device frames of a start's extra lead-in: the callback's clock
    // stands through them, and so does this one.
    const std::uint64_t held = step < start_hold_ ? step : start_hold_;
    start_hold_ -= held;
    step -= held;
    transport_.position = step > std::numeric_limits<std::uint64_t>::max() - transport_.position
                              ? std::numeric_limits<std::uint64_t>::max()
                              : transport_.position + step;
  } else {
    if (was_playing_) {
      // The all-notes-off goes out with the stop's sync, tried on every pass
      // until it does.
      all_notes_off_ = true;
      ++play_generation_;
      restart_ = true;
    }
    arrangement_.clear_on_stop();
    sample_fraction_ = 0.0;
    was_playing_ = false;
    starting_ = false;
    start_hold_ = 0;
  }
  last_clock_ = now;
}

bool Scheduler::send_restart_sync() {
  auto locked = h_.audio.try_lock();
  if (!locked) return false;  // again next pass; no note goes out before it
  // What ends the old run's notes goes first, and all of it before the sync
  // (a full ring keeps the rest for the next pass).
  if (all_notes_off_) {
    if (!(*locked)->push(AudioCommand::AllNotesOff{})) return false;
    all_notes_off_ = false;
  }
  if (release_notes_) {
    if (!arrangement_.release_sounding_notes(*locked)) return false;
    release_notes_ = false;
  }
  if (!restart_) {
    // A tempo change while playing on: the same generation at the new tempo,
    // so the callback moves its clock and waiting notes to their beats.
    if (!(*locked)->push(AudioCommand::TransportSync{.position = transport_.position,
                                                     .play_generation = play_generation_,
                                                     .tempo = transport_.tempo,
                                                     .playing = transport_.playing})) {
      return false;
    }
    retime_ = false;
    return true;
  }
  // Playing from a stop, the start waits one device buffer more: the notes of
  // the start position go out just after this sync, and the callback may
  // take the sync a buffer before them; they still land on the clock's first
  // frame. (A seek or tempo change while playing keeps the shorter lead-in:
  // the clip layer stays silent through it.)
  const std::uint64_t extra =
      transport_.playing && starting_ && h_.device_buffer ? h_.device_buffer->load(std::memory_order_relaxed) : 0;
  // The lead-in counts the mixer's frames; the buffer cell, transport frames (rounded up here).
  const std::uint64_t extra_at_mixer_rate =
      (extra * h_.mixer_sample_rate + kTransportSampleRate - 1) / kTransportSampleRate;
  const std::uint32_t lead_in =
      transport_.playing ? plugins::kPluginInstrumentLatency + static_cast<std::uint32_t>(extra_at_mixer_rate) : 0;
  if (!(*locked)->push(AudioCommand::TransportSync{.position = transport_.position,
                                                   .play_generation = play_generation_,
                                                   .tempo = transport_.tempo,
                                                   .playing = transport_.playing,
                                                   .lead_in = lead_in})) {
    return false;
  }
  restart_ = false;
  retime_ = false;  // the re-base carries the tempo
  starting_ = false;
  start_hold_ = extra;
  return true;
}

std::uint64_t Scheduler::look_ahead() const noexcept {
  if (!h_.device_buffer) return 0;
  return std::uint64_t{h_.device_buffer->load(std::memory_order_relaxed)} + kLookAheadMargin;
}

void Scheduler::step_sync(SchedulerClock::time_point now) {
  const bool due = now - last_sync_ >= kTransportSyncInterval;
  const bool changed = snapshot_.playlist_generation != sent_playlist_generation_;
  if (!due && !changed) return;
  auto locked = h_.audio.try_lock();
  if (!locked) return;
  if (changed) {
    (*locked)->push(AudioCommand::SyncPlaylistClips{snapshot_.audio_clips});
    sent_playlist_generation_ = snapshot_.playlist_generation;
  }
  if (due) {
    (*locked)->push(AudioCommand::TransportSync{.position = transport_.position,
                                                .play_generation = play_generation_,
                                                .tempo = transport_.tempo,
                                                .playing = transport_.playing});
    last_sync_ = now;
  }
}

void Scheduler::publish() {
  if (h_.plugin_transport) {
    h_.plugin_transport->publish(transport_.tempo, transport_.position, transport_.playing, transport_.beats_per_bar);
  }
  if (h_.playhead_cell) h_.playhead_cell->store(transport_.position);
  if (h_.tempo_cell) h_.tempo_cell->store(transport_.tempo);
}

// [SECTION] the thread ------------------------------------------------------------

SchedulerThread::SchedulerThread(SchedulerHandles handles, FailureHandler on_failure) {
  if (!on_failure) {
    on_failure = [](std::string_view text) { fmt::print(stderr, "[scheduler] {}\n", text); };
  }
  thread_ = std::thread([this, handles = std::move(handles), on_failure = std::move(on_failure)]() mutable {
    try {
      Scheduler scheduler(std::move(handles), SchedulerClock::now());
      while (!stop_.load(std::memory_order_relaxed)) {
        try {
          scheduler.pass(SchedulerClock::now());
        } catch (const std::exception& e) {
          on_failure(e.what());
        } catch (...) {
          on_failure("unknown failure");
        }
        std::this_thread::sleep_for(kSchedulerPassInterval);
      }
    } catch (...) {
      // A failure of the handler itself ends the thread quietly.
    }
  });
}

SchedulerThread::~SchedulerThread() {
  stop();
  join();
}

void SchedulerThread::join() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<SchedulerThread> start_scheduler(SchedulerHandles handles, SchedulerThread::FailureHandler on_failure) {
  return std::make_unique<SchedulerThread>(std::move(handles), std::move(on_failure));
}

}  // namespace quorindel::audio
