#include "audio/arrangement_scheduler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "audio/engine_sends.hpp"
#include "model/sequencer_state.hpp"

namespace quorindel::audio {

namespace {

constexpr std::uint64_t kVolumeAutomationBlock = 256;
constexpr std::uint64_t kEffectAutomationBlock = 1024;
constexpr std::uint64_t kPlaylistAutomationBlock = 256;
constexpr std::size_t kClipRoom = 256;

// The first step of a run at `next` (none: the run starts at `position`);
// a step already behind the position starts again at the position.
std::uint64_t first_step(const std::optional<std::uint64_t>& next, std::uint64_t position) noexcept {
  return next && *next >= position ? *next : position;
}

// The step after `step`: the next multiple of `size`.
std::uint64_t step_after(std::uint64_t step, std::uint64_t size) noexcept { return (step / size + 1) * size; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// One clip's scheduling in one pass: feeds the notes of bar windows.
struct ArrangementScheduler::ClipRun {
  std::size_t index;
  const model::Pattern& pattern;
  const SchedulerSnapshot& snapshot;
  AudioCommandProducer& producer;
  midi_feed::NoteFeedState& feed;
  double limit;
  midi_feed::NoteInstrument who;
  double origin = 0.0;            // arrangement beat of the pattern start in the spanned repetition
  double samples_per_beat = 0.0;  // transport frames per beat; 0: untimed

  // Feeds the notes of bar k that start in [from, to) beats of the bar, the
  // window cut at the clip's limit.
  void window(std::size_t k, double from, double to) {
    if (k >= pattern.bars.size()) return;
    const model::PatternBar& bar = pattern.bars[k];
    if (bar.notes.empty()) return;
    const double bar_start = pattern.bar_start_beats(k);
    to = std::min(to, limit - bar_start);
    if (!(from < to)) return;
    who.tuning = &model::bar_tuning(pattern, k, snapshot.instruments, snapshot.global_tuning);
    for (const model::SequencedNote& note : bar.notes) {
      midi_feed::schedule_note_in_window(producer, index, who, note, from, to,
                                         {bar_start, limit, origin, samples_per_beat}, feed);
    }
  }

  double bar_length(std::size_t k) const {
    return k < pattern.bars.size() ? static_cast<double>(pattern.bars[k].time_signature.beats_per_bar) : 0.0;
  }

  // Every window from cursor a up to cursor b (a.bar <= b.bar).
  void span(PatternCursor a, PatternCursor b) {
    if (a.bar > b.bar) return;
    if (a.bar == b.bar) {
      window(a.bar, a.offset, b.offset);
      return;
    }
    window(a.bar, a.offset, bar_length(a.bar));
    for (std::size_t k = a.bar + 1; k < b.bar; ++k) window(k, 0.0, bar_length(k));
    window(b.bar, 0.0, b.offset);
  }
};

ArrangementScheduler::ArrangementScheduler() { reserve_clips(kClipRoom); }

void ArrangementScheduler::reserve_clips(std::size_t clip_count) {
  if (last_scheduled_.size() < clip_count) last_scheduled_.resize(clip_count);
  if (pattern_automation_.size() < clip_count) pattern_automation_.resize(clip_count);
}

void ArrangementScheduler::restart_windows() noexcept {
  std::fill(last_scheduled_.begin(), last_scheduled_.end(), std::nullopt);
  std::fill(pattern_automation_.begin(), pattern_automation_.end(), std::nullopt);
  next_playlist_step_.reset();
  scheduled_beat_.reset();
}

bool ArrangementScheduler::release_sounding_notes(AudioCommandProducer::Locked& producer) {
  return midi_feed::release_every_note(producer, feed_);
}

void ArrangementScheduler::retime(double ratio) noexcept {
  feed_.retime(ratio);
  const auto move = [ratio](std::optional<std::uint64_t>& step) {
    if (step) step = retime_frame(*step, ratio);
  };
  for (std::optional<PatternAutomationEntry>& entry : pattern_automation_) {
    if (!entry) continue;
    move(entry->next_volume_step);
    move(entry->next_effects_step);
  }
  move(next_playlist_step_);
}

void ArrangementScheduler::clear_on_stop() noexcept {
  restart_windows();
  feed_.clear();
}

const std::optional<PatternCursor>& ArrangementScheduler::last_scheduled(std::size_t clip) const {
  static const std::optional<PatternCursor> kNone;
  return clip < last_scheduled_.size() ? last_scheduled_[clip] : kNone;
}

void ArrangementScheduler::run_clip_step(const SchedulerSnapshot& snapshot, const Transport& transport,
                                         AudioCommandProducer& producer, std::uint64_t look_ahead) {
  const std::size_t clip_count = snapshot.pattern_clips.size();
  reserve_clips(clip_count);
  // Notes of clips a reload removed end now.
  midi_feed::release_notes_from_clip(producer, feed_, clip_count);

  const double spb = transport.samples_per_beat();
  const bool timed = spb > 0.0 && std::isfinite(spb);
  const double now_beat = transport.beat();
  const std::uint64_t ahead = saturating_add(transport.position, look_ahead);
  double beat = timed ? static_cast<double>(ahead) / spb : now_beat;
  // After the tempo went down the look-ahead may lie behind what was
  // scheduled: the windows wait there rather than step back (a repeating
  // clip would take the step back for a wrap).
  if (scheduled_beat_ && beat < *scheduled_beat_) beat = *scheduled_beat_;
  scheduled_beat_ = beat;
  for (std::size_t i = 0; i < clip_count; ++i) {
    const model::PatternClip& clip = snapshot.pattern_clips[i];
    const model::Pattern* pattern = snapshot.pattern(clip.pattern_id);
    const std::optional<double> local = pattern != nullptr ? clip_local_beat(clip, beat) : std::nullopt;
    if (!local) {
      midi_feed::release_all_clip_notes(producer, feed_, i);
      continue;
    }
    const ClipTiming timing{.origin = timed ? repetition_origin(clip, beat, *local) : 0.0,
                            .samples_per_beat = timed ? spb : 0.0,
                            .entry_local = clip_local_beat(clip, now_beat)};
    schedule_clip(i, clip, *pattern, *local, timing, snapshot, producer);
    if (timing.entry_local && timed) automate_pattern(i, clip, *pattern, snapshot, transport, ahead, producer);
  }
}

double repetition_origin(const model::PatternClip& clip, double beat, double local) noexcept {
  const auto start = static_cast<double>(clip.start_beat);
  if (!(clip.repeat && clip.length_beats > 0.0f)) return start;
  // The repetition's start as offline renders count it: start + k x length.
  const auto length = static_cast<double>(clip.length_beats);
  return start + std::round((beat - local - start) / length) * length;
}

void ArrangementScheduler::schedule_clip(std::size_t index, const model::PatternClip& clip,
                                         const model::Pattern& pattern, double local, const ClipTiming& timing,
                                         const SchedulerSnapshot& snapshot, AudioCommandProducer& producer) {
  ClipRun run{index, pattern, snapshot, producer, feed_, clip_play_limit_beats(clip, pattern), {}};
  run.origin = timing.origin;
  run.samples_per_beat = timing.samples_per_beat;
  if (pattern.instrument_id) {
    run.who.instrument = pattern.instrument_id;
    if (const model::Instrument* instrument = snapshot.instrument(*pattern.instrument_id)) {
      run.who.sample = instrument->sample_id;
      if (instrument->plugin_instrument) {
        run.who.plugin = true;
        run.who.midi = instrument->midi_settings();
      }
    }
  }

  const PatternCursor now = pattern_cursor_at(pattern, local, run.limit);
  const double now_beat = pattern_beat_of(pattern, now);
  const bool at_limit = !(now_beat < run.limit);
  std::optional<PatternCursor>& entry = last_scheduled_[index];
  // A clip's first window starts where the transport is (playing from the
  // middle of a bar fires nothing before it), or at the pattern start when
  // the clip starts later.
  const PatternCursor last =
      entry.value_or(timing.entry_local ? pattern_cursor_at(pattern, *timing.entry_local, run.limit)
                                        : PatternCursor{0, 0.0});
  const double last_beat = pattern_beat_of(pattern, last);

  if (clip.repeat && last_beat > now_beat) {
    // Wrapped: the rest of the loop, then on from the pattern start. Every
    // note of the loop ends by its end.
    midi_feed::release_all_clip_notes(producer, feed_, index, true);
    const double origin = run.origin;
    run.origin = origin - static_cast<double>(clip.length_beats);
    run.span(last, pattern_cursor_at(pattern, run.limit, run.limit));
    midi_feed::release_all_clip_notes(producer, feed_, index, true);
    run.origin = origin;
    run.span(PatternCursor{0, 0.0}, now);
  } else if (last_beat <= now_beat) {
    midi_feed::release_clip_notes(producer, feed_, index, now_beat, at_limit);
    run.span(last, now);
  } else {
    // Moved back without a wrap (a reload shortened the pattern, or the clip
    // came round again after a jump back): what was sounding ends, and the
    // clip starts afresh in its current bar, as on entering playback.
    midi_feed::release_all_clip_notes(producer, feed_, index);
    run.span(timing.entry_local ? pattern_cursor_at(pattern, *timing.entry_local, run.limit) : PatternCursor{0, 0.0},
             now);
  }
  midi_feed::release_clip_notes(producer, feed_, index, now_beat, at_limit);
  entry = now;
}

void ArrangementScheduler::automate_pattern(std::size_t index, const model::PatternClip& clip,
                                            const model::Pattern& pattern, const SchedulerSnapshot& snapshot,
                                            const Transport& transport, std::uint64_t ahead,
                                            AudioCommandProducer& producer) {
  if (!pattern.instrument_id) return;
  const model::PatternAutomation& lanes = pattern.automation;
  const bool volume_lane = !lanes.volume.points.empty();
  const bool effect_lane = !lanes.fx_param.points.empty();
  if (!volume_lane && !effect_lane) return;
  const model::Instrument* instrument = snapshot.instrument(*pattern.instrument_id);
  if (instrument == nullptr) return;

  std::optional<PatternAutomationEntry>& slot = pattern_automation_[index];
  if (!slot) slot = PatternAutomationEntry{};
  PatternAutomationEntry& entry = *slot;
  std::uint64_t volume_step = first_step(entry.next_volume_step, transport.position);
  std::uint64_t effects_step = first_step(entry.next_effects_step, transport.position);
  if (volume_step > ahead && (!effect_lane || effects_step > ahead)) return;
  auto locked = producer.try_lock();
  if (!locked) return;   // again next pass, from the same steps

  const double spb = transport.samples_per_beat();
  const auto local_at = [&](std::uint64_t step) {
    return clip_local_beat(clip, static_cast<double>(step) / spb);
  };
  for (; volume_step <= ahead; volume_step = step_after(volume_step, kVolumeAutomationBlock)) {
    const std::optional<double> local = local_at(volume_step);
    if (!local) continue;
    const float volume = lanes.apply_volume(instrument->volume, static_cast<float>(*local));
    (*locked)->push(
        AudioCommand::SetInstrumentVolume{.instrument = instrument->id, .volume = volume, .due = volume_step});
  }
  entry.next_volume_step = volume_step;
  if (!effect_lane) return;
  for (; effects_step <= ahead; effects_step = step_after(effects_step, kEffectAutomationBlock)) {
    const std::optional<double> local = local_at(effects_step);
    if (!local) continue;
    automated_chain_ = instrument->effects;
    lanes.automate_effects_in_place(automated_chain_, static_cast<float>(*local));
    if (std::optional<AudioCommand> update = automated_effect_command(*instrument, automated_chain_)) {
      if (auto* u = std::get_if<AudioCommand::UpdateInstrumentEffect>(static_cast<AudioCommandVariant*>(&*update))) {
        u->due = effects_step;
      }
      (*locked)->push(std::move(*update));
    }
  }
  entry.next_effects_step = effects_step;
}

void ArrangementScheduler::run_playlist_automation_step(const SchedulerSnapshot& snapshot, const Transport& transport,
                                                        AudioCommandProducer& producer, std::uint64_t look_ahead) {
  const model::PlaylistAutomation& automation = snapshot.automation;
  if (automation.lanes.empty()) return;
  const double samples_per_beat = transport.samples_per_beat();
  if (!(samples_per_beat > 0.0 && std::isfinite(samples_per_beat))) return;
  const std::uint64_t ahead = saturating_add(transport.position, look_ahead);
  std::uint64_t step = first_step(next_playlist_step_, transport.position);
  if (step > ahead) return;
  auto locked = producer.try_lock();
  if (!locked) return;   // again next pass, from the same step

  for (; step <= ahead; step = step_after(step, kPlaylistAutomationBlock)) {
    const auto beat = static_cast<float>(static_cast<double>(step) / samples_per_beat);
    if (automation.has_master_lane()) {
      (*locked)->push(AudioCommand::SetMasterVolume{.volume = automation.master_volume_at(beat, snapshot.master_volume),
                                                    .due = step});
    }
    for (const model::Instrument& instrument : snapshot.instruments) {
      const auto id = static_cast<std::size_t>(instrument.id);
      if (!automation.affects_instrument(id)) continue;
      (*locked)->push(AudioCommand::SetInstrumentVolume{
          .instrument = instrument.id, .volume = automation.instrument_volume_at(id, beat, instrument.volume),
          .due = step});
      for (std::size_t k = 0; k < instrument.plugin_inserts.size(); ++k) {
        const model::HostedPlugin& slot = instrument.plugin_inserts[k];
        if (slot.params.empty()) continue;
        const std::uint32_t param = slot.params.front().id;
        if (const std::optional<float> v = automation.plugin_param_at(id, k, param, beat)) {
          (*locked)->push(AudioCommand::SetPluginParameter{
              .slot = plugins::PluginSlotKey{plugins::PluginRackTarget::Instrument{instrument.id}, k},
              .param_id = param,
              .value = static_cast<double>(*v),
              .due = step});
        }
      }
    }
  }
  next_playlist_step_ = step;
}

}  // namespace quorindel::audio
