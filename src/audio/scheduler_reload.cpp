/*
 * Brings the scheduler's snapshot, the mixer and the transport in line with the document, for the
 * parts named by the scope bits. Data goes two ways: lists are copied into the snapshot for later
 * passes, and channel state is sent as commands through the producer. The order matters, because
 * the channel groups read instruments from the snapshot but buses, sends, master and tuning from
 * the document, so the instrument copy must come first. The tempo step comes last and reads the
 * normalized markers that the snapshot holds by then.
 */
#include "audio/scheduler_reload.hpp"

#include <cmath>

#include "audio/engine_sends.hpp"

namespace quorindel::audio {

namespace {

void copy_patterns_if_changed(const model::SequencerState& document, SchedulerSnapshot& snapshot, bool always) {
  // Before the first copy the snapshot's revision is an empty optional, which equals no number, so
  // the first call copies even without `always`.
  if (!always && snapshot.pattern_revision == document.pattern_revision) return;
  snapshot.patterns = document.patterns;
  snapshot.pattern_revision = document.pattern_revision;
}

// Runs `group` with the producer lock held when one try gets it.
template <class Group>
void with_producer(ReloadContext& context, Group&& group) {
  if (auto locked = context.audio->try_lock()) group(*locked);
}

}  // namespace

std::uint32_t beats_per_bar_at(const std::vector<model::TimeSigMarker>& normalized_markers, double beat) noexcept {
  // Walking from the back finds the latest marker first, so the markers must ascend by beat. With
  // 4 beats per bar from beat 0 and 3 from beat 16, beat 15.5 gives 4 and beat 16 gives 3.
  for (auto it = normalized_markers.rbegin(); it != normalized_markers.rend(); ++it) {
    if (it->beat <= beat) return it->signature.beats_per_bar;
  }
  return 0;
}

void send_channel_groups(const model::SequencerState& document, const SchedulerSnapshot& snapshot,
                         ReloadContext& context) {
  const std::uint32_t rate = context.mixer_sample_rate;
  EngineRackRecord& sent = *context.sent;
  for (const model::Instrument& instrument : snapshot.instruments) {
    with_producer(context, [&](LockedAudioProducer& p) {
      send_instrument_effects(p, sent, instrument, rate);
      send_instrument_channel(p, instrument);
      send_bus_routing(p, instrument);
    });
  }
  with_producer(context, [&](LockedAudioProducer& p) {
    send_global_tuning(p, sent, document.tuning);
    send_master_volume(p, document.master_volume);
    send_master_effects(p, sent, document.master_effects, document.tuning, rate);
    for (std::size_t s = 0; s < document.send_effects.size(); ++s) {
      send_send_effects(p, sent, s, document.send_effects[s], document.tuning, rate);
    }
  });
  for (const model::Bus& bus : document.buses) {
    with_producer(context, [&](LockedAudioProducer& p) {
      send_bus_effects(p, sent, bus, document.tuning, rate);
      send_bus_channel(p, bus);
    });
  }
}

void copy_channel_settings(const model::SequencerState& document, SchedulerSnapshot& snapshot) noexcept {
  for (const model::Instrument& from : document.instruments) {
    const std::size_t* index = snapshot.instrument_lookup.find(from.id);
    // An instrument the snapshot doesn't hold yet is skipped; it arrives with the next full
    // instrument copy.
    if (index == nullptr || *index >= snapshot.instruments.size()) continue;
    model::Instrument& to = snapshot.instruments[*index];
    to.volume = from.volume;
    to.pan = from.pan;
    to.send_levels = from.send_levels;
    to.is_muted = from.is_muted;
    to.is_solo = from.is_solo;
    to.is_frozen = from.is_frozen;
  }
  snapshot.master_volume = document.master_volume;
}

void apply_tempo_reload(float document_bpm, const std::vector<model::TimeSigMarker>& normalized_markers,
                        ReloadContext& context) {
  Transport& transport = *context.transport;
  const float old_tempo = transport.tempo;
  // Read before the new tempo is stored, since the old position can only be turned into beats with
  // the old beat length.
  const double old_spb = transport.samples_per_beat();
  transport.tempo = document_bpm;
  const double new_spb = transport.samples_per_beat();
  if (std::fabs(static_cast<double>(document_bpm) - static_cast<double>(old_tempo)) > 0.001) {
    // Old samples to beats, then beats to new samples. At 48000 samples per second, position 48000
    // at 120 BPM is beat 2 (24000 per beat); at 60 BPM it becomes 96000.
    transport.position = position_from_samples(static_cast<double>(transport.position) / old_spb * new_spb);
  }
  // The small offset keeps a playhead sitting on a marker from falling just short of it through
  // rounding and getting the previous meter.
  const double beat = static_cast<double>(transport.position) / new_spb + 1e-9;
  transport.beats_per_bar = beats_per_bar_at(normalized_markers, beat);
  if (context.tempo_cell != nullptr) context.tempo_cell->store(document_bpm);
}

void apply_scheduler_reload(ReloadScope scope, const model::SequencerState& document, SchedulerSnapshot& snapshot,
                            ReloadContext& context) {
  const bool reload_all = scope == ReloadScope::kAll;
  if (scope.intersects(ReloadScope::kPlaylist)) {
    snapshot.pattern_clips = document.playlist.clips;
    snapshot.audio_clips = document.playlist.audio_clips;
    snapshot.set_meter_markers(document.playlist.time_sig_markers);
    snapshot.automation = document.playlist.automation;
    ++snapshot.playlist_generation;
    copy_patterns_if_changed(document, snapshot, reload_all);
  }
  if (scope.intersects(ReloadScope::kPatterns)) {
    // With both bits set the playlist step has already copied, so `always` is dropped here and the
    // equal revision stops a second copy of the same list.
    copy_patterns_if_changed(document, snapshot, reload_all && !scope.intersects(ReloadScope::kPlaylist));
  }
  const bool channels = scope.intersects(ReloadScope::kChannels);
  const bool plugins = scope.intersects(ReloadScope::kPlugins);
  if (channels || plugins) {
    snapshot.instruments = document.instruments;
    // The lookup holds indices into the list just replaced, so it must be rebuilt before anything
    // searches by id.
    snapshot.rebuild_instrument_lookup();
    snapshot.global_tuning = document.tuning;
    snapshot.master_volume = document.master_volume;
  }
  // The plug-in bit sends the channel state too (the plug-in chains join
  // channels that are up to date); once for both bits.
  if (channels || plugins) {
    send_channel_groups(document, snapshot, context);
  } else if (scope.intersects(ReloadScope::kChannelSettings)) {
    copy_channel_settings(document, snapshot);
  }
  if (plugins && context.plugin_rack != nullptr) context.plugin_rack->reload(document, snapshot, context);
  if (scope.intersects(ReloadScope::kTempoAndMeter)) {
    // The playlist step has already set the markers when its bit is present; otherwise they are
    // refreshed here so beats per bar isn't read from old ones.
    if (!scope.intersects(ReloadScope::kPlaylist)) snapshot.set_meter_markers(document.playlist.time_sig_markers);
    apply_tempo_reload(document.bpm, snapshot.normalized_meter_markers, context);
  }
}

}  // namespace quorindel::audio
