// Mixer control operations: what engine commands (command_dispatch.hpp) and
// offline renders change between buffers. Whatever an operation replaces is
// retired (Mixer::set_retire_ring); none of the chain, clip, recorder or
// plug-in operations allocates or waits for a lock the UI holds.
//
// [SECTION] instrument operations
// [SECTION] bus, send and master operations
// [SECTION] clips, recorder, handles and transport
// [SECTION] plug-in notes and transport

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "audio/mixer.hpp"
#include "audio/mixer_state.hpp"
#include "audio/transport.hpp"
#include "core/numeric.hpp"
#include "plugins/instrument_sources.hpp"

namespace quorindel::audio {

// [SECTION] instrument operations --------------------------------------------------------

void Mixer::set_instrument_channel(std::uint64_t instrument, const InstChannel& channel) {
  // An instrument id seen for the first time gets its state created here, so settings may arrive
  // before any note does.
  instruments_[ensure_instrument(instrument)].channel = channel;
  // One soloed channel silences the others that are not soloed, so a change to a single channel
  // can alter what the whole mix renders.
  recompute_any_solo();
}

void Mixer::set_instrument_volume(std::uint64_t instrument, float volume) {
  std::optional<InstChannel>& channel = instruments_[ensure_instrument(instrument)].channel;
  // Rendering treats an absent channel as a default InstChannel, so filling one in here changes
  // nothing but the volume set next.
  if (!channel) channel = InstChannel{};
  channel->volume = volume;
}

// Swaps in the tuning and the chain together. The old tuning, if there was one, and whatever
// install_chain hands back go to retire instead of being destroyed in this call.
void Mixer::set_instrument_chain(std::uint64_t instrument, BuiltChain chain, model::Tuning tuning) {
  InstrumentState& s = instruments_[ensure_instrument(instrument)];
  std::optional<model::Tuning> replaced = std::exchange(s.tuning, std::move(tuning));
  if (replaced) retire_tuning(std::move(*replaced));
  retire(s.rack.install_chain(std::move(chain)));
}

void Mixer::set_instrument_effects(std::uint64_t instrument, const model::EffectChain& chain,
                                   model::Tuning tuning) {
  // The chain is built while the tuning is still intact, because the next statement moves the
  // tuning into the instrument.
  BuiltChain built = build_chain(chain, sample_rate_, tuning);
  set_instrument_chain(instrument, std::move(built), std::move(tuning));
}

void Mixer::update_instrument_effect(std::uint64_t instrument, std::size_t index,
                                     const model::EffectKind& kind) noexcept {
  // Uses a lookup that does not create: an update for an unknown instrument is dropped, unlike the
  // setters above, which go through ensure_instrument.
  if (InstrumentState* s = find_instrument(instrument)) s->rack.update_builtin(index, kind, sample_rate_);
}

// Sends a parameter update to whichever rack the target names. A bus id that is not in the index
// or a send index out of range is ignored, and no state is created for it.
void Mixer::update_rack_effect(const plugins::PluginRackTarget& rack, std::size_t index,
                               const model::EffectKind& kind) noexcept {
  using Target = plugins::PluginRackTarget;
  if (const auto* instrument = std::get_if<Target::Instrument>(&rack)) {
    update_instrument_effect(instrument->id, index, kind);
  } else if (const auto* bus = std::get_if<Target::Bus>(&rack)) {
    if (const std::uint32_t* slot = bus_index_.find(bus->id)) buses_[*slot].rack.update_builtin(index, kind, sample_rate_);
  } else if (const auto* send = std::get_if<Target::Send>(&rack)) {
    if (send->index < send_racks_.size()) send_racks_[send->index].update_builtin(index, kind, sample_rate_);
  } else if (std::holds_alternative<Target::Master>(rack)) {
    master_rack_.update_builtin(index, kind, sample_rate_);
  }
}

void Mixer::set_instrument_plugin_processors(std::uint64_t instrument, std::vector<dsp::EffectPtr> processors) {
  retire(instruments_[ensure_instrument(instrument)].rack.set_plugin_processors(std::move(processors)));
  // Other processors can bring another latency, so the delays that keep the channels aligned are
  // worked out again after the swap.
  recompute_compensation();
}

// Installs, replaces or, when given null, removes an instrument's source. It keeps source_slots_
// listing just the slots that hold a source, since render_sources and all_notes_off dereference
// each listed source without a null check. While the list is not empty, can_render_blocks makes
// the mixer render frame by frame.
void Mixer::set_plugin_instrument_processor(std::uint64_t instrument,
                                            plugins::PluginInstrumentSourcePtr source) {
  if (!source) {
    const std::uint32_t* slot = instrument_index_.find(instrument);
    if (!slot || !instruments_[*slot].source) return;
    // The slot leaves the list before its source is given up, so the list does not name an empty
    // slot.
    std::erase(source_slots_, *slot);
    retire(std::move(instruments_[*slot].source));
    return;
  }
  const std::uint32_t slot = ensure_instrument(instrument);
  InstrumentState& s = instruments_[slot];
  // A replacement keeps its existing entry. A second entry would make render_sources pull two
  // samples from the same source in every frame.
  if (!s.source) source_slots_.push_back(slot);
  // The latency has to be read before the next line moves the source away.
  s.source_latency = plugins::plugin_instrument_latency(*source);
  retire(std::exchange(s.source, std::move(source)));
}

// Hands the source to the caller, who then owns it, so it is not retired. Returns null when the
// instrument is unknown or has no source.
plugins::PluginInstrumentSourcePtr Mixer::take_plugin_instrument_processor(std::uint64_t instrument) {
  InstrumentState* s = find_instrument(instrument);
  if (s == nullptr || !s->source) return nullptr;
  const std::uint32_t slot = *instrument_index_.find(instrument);
  std::erase(source_slots_, slot);
  return std::move(s->source);
}

// [SECTION] bus, send and master operations -----------------------------------------------

void Mixer::set_bus_channel(std::uint64_t bus, float volume, float pan) {
  buses_[ensure_bus(bus)].channel = BusChannel{volume, pan};
}

void Mixer::set_bus_chain(std::uint64_t bus, BuiltChain chain) {
  retire(buses_[ensure_bus(bus)].rack.install_chain(std::move(chain)));
}

void Mixer::set_bus_effects(std::uint64_t bus, const model::EffectChain& chain) {
  set_bus_chain(bus, build_chain(chain, sample_rate_, global_tuning_));
}

void Mixer::set_bus_plugin_processors(std::uint64_t bus, std::vector<dsp::EffectPtr> processors) {
  retire(buses_[ensure_bus(bus)].rack.set_plugin_processors(std::move(processors)));
  recompute_compensation();
}

void Mixer::set_bus_routing(std::uint64_t instrument, std::optional<std::uint64_t> bus) {
  // The slot is resolved once here so that rendering can index the bus directly. With no bus
  // given, kNoSlot sends the channel straight to the master sum.
  const std::uint32_t bus_slot = bus ? ensure_bus(*bus) : kNoSlot;
  InstrumentState& s = instruments_[ensure_instrument(instrument)];
  s.bus = bus;
  s.bus_slot = bus_slot;
}

void Mixer::set_send_chain(std::uint64_t send_index, BuiltChain chain) {
  if (send_index >= send_racks_.size()) {
    retire(std::move(chain));  // no such send: the chain is let go unused
    return;
  }
  retire(send_racks_[send_index].install_chain(std::move(chain)));
}

void Mixer::set_send_effects(std::uint64_t send_index, const model::EffectChain& chain) {
  // Checked before building, so no chain is built for a send that does not exist; set_send_chain
  // repeats the test for callers that bring a finished chain.
  if (send_index >= send_racks_.size()) return;
  set_send_chain(send_index, build_chain(chain, sample_rate_, global_tuning_));
}

void Mixer::set_send_plugin_processors(std::uint64_t send_index, std::vector<dsp::EffectPtr> processors) {
  if (send_index >= send_racks_.size()) {
    retire(std::move(processors));  // no such send: the list is let go unused
    return;
  }
  retire(send_racks_[send_index].set_plugin_processors(std::move(processors)));
  recompute_compensation();
}

void Mixer::set_master_chain(BuiltChain chain) { retire(master_rack_.install_chain(std::move(chain))); }

void Mixer::set_master_effects(const model::EffectChain& chain) {
  set_master_chain(build_chain(chain, sample_rate_, global_tuning_));
}

void Mixer::set_master_plugin_processors(std::vector<dsp::EffectPtr> processors) {
  retire(master_rack_.set_plugin_processors(std::move(processors)));
  recompute_compensation();
}

void Mixer::set_master_volume(float volume) { master_volume_ = core::clamp_finite(volume, 0.0f, 1.0f); }

// Stores the tuning that later set_bus_effects, set_send_effects and set_master_effects calls
// build with. No rack is rebuilt here.
void Mixer::set_global_tuning(model::Tuning tuning) {
  retire_tuning(std::exchange(global_tuning_, std::move(tuning)));
}

// [SECTION] clips, recorder, handles and transport ---------------------------------------

void Mixer::sync_playlist_clips(PlaylistClips clips) {
  retire(std::exchange(playlist_, std::move(clips)));
  // The new list is prepared against the sample library, tempo and sample rate at the next
  // begin_buffer or next_sample.
  clips_dirty_ = true;
}

void Mixer::set_recorder(RecorderMode mode, std::uint64_t target, SharedRecordBuffer buffer) {
  // If the buffer is busy, the clear stays pending and tap retries it before appending, so a new
  // take does not land behind old samples. Mode Off leaves the contents alone. This line must come
  // before the move of the buffer below.
  recorder_clear_pending_ = mode != RecorderMode::Off && buffer && !try_clear(*buffer);
  recorder_mode_ = mode;
  // Compared with an instrument id or a send index depending on the mode; the master tap does not
  // look at it.
  recorder_target_ = target;
  retire(std::exchange(record_buffer_, std::move(buffer)));
}

void Mixer::set_meters(SharedMeters meters) { retire(std::exchange(meters_, std::move(meters))); }

void Mixer::set_transport_sync(plugins::SharedPluginTransportState transport,
                               plugins::SharedPluginControlRegistry controls) {
  // Either pointer may be null, in which case sync_plugin_transport does nothing.
  retire(std::exchange(plugin_transport_, std::move(transport)));
  retire(std::exchange(plugin_controls_, std::move(controls)));
}

// Reconciles the mixer's own frame clock with the transport's. Tempo and play state are taken over
// on each call, but the position is adopted only on a start, a stop, a new generation or a large
// enough drift.
void Mixer::apply_transport_sync(std::uint64_t position, std::uint64_t generation, float tempo, bool playing,
                                 std::uint32_t lead_in) {
  // Keeps the tempo at 1 or above: 0 and NaN both become 1.
  const float new_tempo = core::nan_max(tempo, 1.0f);
  const float old_tempo = tempo_;
  // Prepared clips hold their read step per beat at the tempo they were
  // prepared at: a new tempo prepares them again.
  if (new_tempo != tempo_) clips_dirty_ = true;
  tempo_ = new_tempo;
  // The mixer's current position: a base of 48000 with 512 frames rendered since gives 48512.
  std::uint64_t local = saturating_add(transport_base_, std::uint64_t{frames_since_sync_});
  const bool previous = playing_;
  playing_ = playing;
  // A tempo change while playing on: the clock keeps its beat (the timed
  // events waiting in the callback move with it, timed_events.hpp).
  if (playing && previous && generation == generation_ && new_tempo != old_tempo) {
    // Holding the beat means moving the frame number: at half the tempo a beat lasts twice as many
    // frames, so frame 48000 has to become 96000. Without a ratio the clock stays as it was.
    if (const std::optional<double> ratio = retime_ratio(old_tempo, new_tempo)) {
      local = retime_frame(local, *ratio);
      transport_base_ = local;
      // The frames rendered so far are already part of the new base and would otherwise be counted
      // twice.
      frames_since_sync_ = 0;
    }
  }
  // The positions are unsigned, so the smaller is taken from the larger to keep the difference
  // from wrapping.
  const std::uint64_t distance = position > local ? position - local : local - position;
  // Small drift during steady playback is ignored, so the clip layer does not jump: with local at
  // 48512, a position of 48000 is 512 away and changes nothing. A distance of exactly 4096 is
  // still tolerated. The lead_in argument is not used on this path.
  if (playing && previous && distance <= 4096 && generation == generation_) return;
  transport_base_ = position;
  frames_since_sync_ = 0;
  // The clip layer reads block_start_ plus frame_index_, so both move along with the base and the
  // jump holds even before the next begin_buffer.
  block_start_ = position;
  frame_index_ = 0;
  generation_ = generation;
  // Events are applied up to max_event_lead frames early: a start renders
  // at least that many frames before the clock moves.
  lead_in_ = playing ? std::max(lead_in, max_event_lead()) : lead_in;
}

// [SECTION] plug-in notes and transport --------------------------------------------------

void Mixer::trigger_plugin_instrument_note(std::uint64_t instrument,
                                           const plugins::PluginInstrumentMidiBundle& note) {
  // A note for an unknown instrument, or for one without a source, is dropped.
  if (InstrumentState* s = find_instrument(instrument); s && s->source) s->source->trigger_note(note);
}

void Mixer::release_plugin_instrument_note(std::uint64_t instrument,
                                           const plugins::PluginInstrumentMidiBundle& note) {
  if (InstrumentState* s = find_instrument(instrument); s && s->source) s->source->release_note(note);
}

// Returns false when the controls could not be locked and nothing was sent; the callers then keep
// the request pending.
bool Mixer::send_vst3_notes_off() {
  return plugin_controls_->try_with_vst3_controls([](const plugins::PluginControlRegistry::Vst3Controls& controls) {
    controls.for_each([](const plugins::PluginSlotKey&, plugins::Vst3RealtimeControl& c) {
      for (std::uint8_t channel = 0; channel < 16; ++channel) {
        // 0xB0 combined with the channel is a MIDI control change, 0xB2 for channel 2 counted from
        // 0, and controller 123 is All Notes Off.
        c.push_midi({static_cast<std::uint8_t>(0xB0 | channel), 123, 0});
      }
    });
  });
}

void Mixer::all_notes_off() {
  for (Voice& v : voices_) v.active = false;
  // With no controls registered there is nothing to send, so nothing stays pending.
  vst3_notes_off_pending_ = plugin_controls_ && !send_vst3_notes_off();
  for (const std::uint32_t slot : source_slots_) instruments_[slot].source->all_notes_off();
}

// Called once per buffer, or per next_sample, so a busy lock costs one attempt and no waiting.
// Voices and instrument sources were already stopped by all_notes_off and are not touched again.
void Mixer::retry_vst3_notes_off() {
  if (!vst3_notes_off_pending_) return;
  vst3_notes_off_pending_ = plugin_controls_ && !send_vst3_notes_off();
}

void Mixer::sync_plugin_transport() {
  if (!plugin_transport_ || !plugin_controls_) return;
  // The change test runs only once the lock is held, so a busy lock leaves
  // the change pending for the next block instead of losing it.
  plugins::PluginTransportState& transport = *plugin_transport_;
  plugin_controls_->try_with_vst3_controls([&transport](const plugins::PluginControlRegistry::Vst3Controls& controls) {
    const auto [tempo_changed, playing_changed] = transport.vst3_transport_dirty();
    if (tempo_changed) {
      // The value is read once, so each plug-in receives the same tempo.
      const double bpm = transport.bpm();
      controls.for_each([bpm](const plugins::PluginSlotKey&, plugins::Vst3RealtimeControl& c) { c.push_tempo(bpm); });
    }
    if (playing_changed) {
      const bool playing = transport.is_playing();
      controls.for_each(
          [playing](const plugins::PluginSlotKey&, plugins::Vst3RealtimeControl& c) { c.push_playing(playing); });
    }
  });
}

}  // namespace quorindel::audio
