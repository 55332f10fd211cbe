// Mixer: construction, tables, control operations and inspection. The frame
// graph and block rendering are in mixer_graph.cpp.
//
// [SECTION] construction and tables
// [SECTION] instrument operations
// [SECTION] bus, send and master operations
// [SECTION] clips, recorder, handles and transport
// [SECTION] inspection

#include <cmath>
#include <stdexcept>
#include <utility>

#include "audio/mixer.hpp"
#include "audio/mixer_state.hpp"
#include "core/numeric.hpp"

namespace quorindel::audio {

// [SECTION] construction and tables ---------------------------------------------------

Mixer::Mixer(std::uint32_t sample_rate) : sample_rate_(sample_rate) {
  instruments_.reserve(kMixerInstrumentRoom);
  instrument_index_.reserve(kMixerInstrumentRoom);
  source_slots_.reserve(kMixerInstrumentRoom);
  fed_instruments_.reserve(kMixerInstrumentRoom);
  buses_.reserve(kMixerBusRoom);
  bus_index_.reserve(kMixerBusRoom);
  fed_buses_.reserve(kMixerBusRoom);
  fed_bus_inputs_.reserve(kMixerBusRoom);
}

Mixer::~Mixer() = default;
Mixer::Mixer(Mixer&&) noexcept = default;
Mixer& Mixer::operator=(Mixer&&) noexcept = default;

std::uint32_t Mixer::ensure_instrument(std::uint64_t id) {
  if (const std::uint32_t* slot = instrument_index_.find(id)) return *slot;
  const auto slot = static_cast<std::uint32_t>(instruments_.size());
  instruments_.emplace_back(id);
  instrument_index_.insert_or_assign(id, slot);
  // The per-frame lists hold at most one entry per instrument: keep their
  // room in step so rendering never grows them.
  if (fed_instruments_.capacity() < instruments_.size()) fed_instruments_.reserve(instruments_.capacity());
  if (source_slots_.capacity() < instruments_.size()) source_slots_.reserve(instruments_.capacity());
  return slot;
}

std::uint32_t Mixer::ensure_bus(std::uint64_t id) {
  if (const std::uint32_t* slot = bus_index_.find(id)) return *slot;
  const auto slot = static_cast<std::uint32_t>(buses_.size());
  buses_.emplace_back(id);
  bus_index_.insert_or_assign(id, slot);
  if (fed_buses_.capacity() < buses_.size()) fed_buses_.reserve(buses_.capacity());
  if (fed_bus_inputs_.capacity() < buses_.size()) fed_bus_inputs_.reserve(buses_.capacity());
  return slot;
}

const Mixer::InstrumentState* Mixer::find_instrument(std::uint64_t id) const noexcept {
  const std::uint32_t* slot = instrument_index_.find(id);
  return slot ? &instruments_[*slot] : nullptr;
}

Mixer::InstrumentState* Mixer::find_instrument(std::uint64_t id) noexcept {
  const std::uint32_t* slot = instrument_index_.find(id);
  return slot ? &instruments_[*slot] : nullptr;
}

const Mixer::BusState* Mixer::find_bus(std::uint64_t id) const noexcept {
  const std::uint32_t* slot = bus_index_.find(id);
  return slot ? &buses_[*slot] : nullptr;
}

void Mixer::recompute_any_solo() noexcept {
  any_solo_ = false;
  for (const InstrumentState& s : instruments_) {
    if (s.channel && s.channel->solo) {
      any_solo_ = true;
      return;
    }
  }
}

// [SECTION] instrument operations --------------------------------------------------------

void Mixer::set_instrument_channel(std::uint64_t instrument, float volume, float pan, float send_a,
                                   float send_b, bool muted, bool solo) {
  InstrumentState& s = instruments_[ensure_instrument(instrument)];
  s.channel = InstChannel{volume, pan, send_a, send_b, muted, solo};
  recompute_any_solo();
}

void Mixer::set_instrument_effects(std::uint64_t instrument, const model::EffectChain& chain,
                                   model::Tuning tuning) {
  InstrumentState& s = instruments_[ensure_instrument(instrument)];
  std::optional<model::Tuning> replaced = std::exchange(s.tuning, std::move(tuning));
  if (replaced) retire_tuning(std::move(*replaced));
  retire(s.rack.rebuild_effects(chain, sample_rate_, *s.tuning));
}

void Mixer::update_instrument_effect(std::uint64_t instrument, std::size_t index,
                                     const model::EffectKind& kind) noexcept {
  if (InstrumentState* s = find_instrument(instrument)) s->rack.update_builtin(index, kind, sample_rate_);
}

void Mixer::set_instrument_plugin_processors(std::uint64_t instrument, std::vector<dsp::EffectPtr> processors) {
  retire(instruments_[ensure_instrument(instrument)].rack.set_plugin_processors(std::move(processors)));
}

void Mixer::set_plugin_instrument_processor(std::uint64_t instrument,
                                            plugins::PluginInstrumentSourcePtr source) {
  if (!source) {
    const std::uint32_t* slot = instrument_index_.find(instrument);
    if (!slot || !instruments_[*slot].source) return;
    std::erase(source_slots_, *slot);
    retire(std::move(instruments_[*slot].source));
    return;
  }
  const std::uint32_t slot = ensure_instrument(instrument);
  InstrumentState& s = instruments_[slot];
  if (!s.source) source_slots_.push_back(slot);
  retire(std::exchange(s.source, std::move(source)));
}

void Mixer::trigger_plugin_instrument_note(std::uint64_t instrument,
                                           const plugins::PluginInstrumentMidiBundle& note) {
  if (InstrumentState* s = find_instrument(instrument); s && s->source) s->source->trigger_note(note);
}

void Mixer::release_plugin_instrument_note(std::uint64_t instrument,
                                           const plugins::PluginInstrumentMidiBundle& note) {
  if (InstrumentState* s = find_instrument(instrument); s && s->source) s->source->release_note(note);
}

InstrumentRack& Mixer::instrument_rack(std::uint64_t instrument) {
  return instruments_[ensure_instrument(instrument)].rack;
}

// [SECTION] bus, send and master operations -----------------------------------------------

void Mixer::set_bus_channel(std::uint64_t bus, float volume, float pan) {
  buses_[ensure_bus(bus)].channel = BusChannel{volume, pan};
}

void Mixer::set_bus_effects(std::uint64_t bus, const model::EffectChain& chain) {
  retire(buses_[ensure_bus(bus)].rack.rebuild_effects(chain, sample_rate_, global_tuning_));
}

void Mixer::set_bus_plugin_processors(std::uint64_t bus, std::vector<dsp::EffectPtr> processors) {
  retire(buses_[ensure_bus(bus)].rack.set_plugin_processors(std::move(processors)));
}

void Mixer::set_bus_routing(std::uint64_t instrument, std::optional<std::uint64_t> bus) {
  const std::uint32_t bus_slot = bus ? ensure_bus(*bus) : kNoSlot;
  InstrumentState& s = instruments_[ensure_instrument(instrument)];
  s.bus = bus;
  s.bus_slot = bus_slot;
}

InstrumentRack& Mixer::bus_rack(std::uint64_t bus) { return buses_[ensure_bus(bus)].rack; }

void Mixer::set_send_effects(std::uint64_t send_index, const model::EffectChain& chain) {
  if (send_index >= send_racks_.size()) return;
  retire(send_racks_[send_index].rebuild_effects(chain, sample_rate_, global_tuning_));
}

void Mixer::set_send_plugin_processors(std::uint64_t send_index, std::vector<dsp::EffectPtr> processors) {
  if (send_index >= send_racks_.size()) {
    retire(std::move(processors));  // no such send: the list is let go unused
    return;
  }
  retire(send_racks_[send_index].set_plugin_processors(std::move(processors)));
}

InstrumentRack& Mixer::send_rack(std::size_t send_index) {
  if (send_index >= send_racks_.size()) throw std::out_of_range("Mixer::send_rack: the send index must be 0 or 1");
  return send_racks_[send_index];
}

void Mixer::set_master_effects(const model::EffectChain& chain) {
  retire(master_rack_.rebuild_effects(chain, sample_rate_, global_tuning_));
}

void Mixer::set_master_plugin_processors(std::vector<dsp::EffectPtr> processors) {
  retire(master_rack_.set_plugin_processors(std::move(processors)));
}

void Mixer::set_master_volume(float volume) { master_volume_ = core::clamp_finite(volume, 0.0f, 1.0f); }

void Mixer::set_global_tuning(model::Tuning tuning) {
  retire_tuning(std::exchange(global_tuning_, std::move(tuning)));
}

// [SECTION] clips, recorder, handles and transport ---------------------------------------

void Mixer::sync_playlist_clips(std::vector<model::AudioPlaylistClip> clips) {
  retire(std::exchange(playlist_clips_, std::move(clips)));
  clips_dirty_ = true;
}

void Mixer::set_recorder(RecorderMode mode, std::uint64_t target, SharedRecordBuffer buffer) {
  if (mode != RecorderMode::Off && buffer) clear_buffer(*buffer);
  recorder_mode_ = mode;
  recorder_target_ = target;
  retire(std::exchange(record_buffer_, std::move(buffer)));
}

void Mixer::set_meters(SharedMeters meters) { retire(std::exchange(meters_, std::move(meters))); }

void Mixer::set_transport_sync(plugins::SharedPluginTransportState transport,
                               plugins::SharedPluginControlRegistry controls) {
  retire(std::exchange(plugin_transport_, std::move(transport)));
  retire(std::exchange(plugin_controls_, std::move(controls)));
}

void Mixer::apply_transport_sync(std::uint64_t position, std::uint64_t generation, float tempo, bool playing) {
  tempo_ = core::nan_max(tempo, 1.0f);
  const std::uint64_t local = saturating_add(transport_base_, std::uint64_t{frames_since_sync_});
  const bool previous = playing_;
  playing_ = playing;
  const std::uint64_t distance = position > local ? position - local : local - position;
  if (playing && previous && distance <= 4096 && generation == generation_) return;
  transport_base_ = position;
  frames_since_sync_ = 0;
  block_start_ = position;
  frame_index_ = 0;
  generation_ = generation;
}

void Mixer::all_notes_off() {
  for (Voice& v : voices_) v.active = false;
  if (plugin_controls_) {
    plugin_controls_->for_each_vst3_control([](const plugins::PluginSlotKey&, plugins::Vst3RealtimeControl& c) {
      for (std::uint8_t channel = 0; channel < 16; ++channel) {
        c.push_midi({static_cast<std::uint8_t>(0xB0 | channel), 123, 0});
      }
    });
  }
  for (const std::uint32_t slot : source_slots_) instruments_[slot].source->all_notes_off();
}

void Mixer::sync_plugin_transport() {
  if (!plugin_transport_ || !plugin_controls_) return;
  const auto [tempo_changed, playing_changed] = plugin_transport_->vst3_transport_dirty();
  if (tempo_changed) {
    const double bpm = plugin_transport_->bpm();
    plugin_controls_->for_each_vst3_control(
        [bpm](const plugins::PluginSlotKey&, plugins::Vst3RealtimeControl& c) { c.push_tempo(bpm); });
  }
  if (playing_changed) {
    const bool playing = plugin_transport_->is_playing();
    plugin_controls_->for_each_vst3_control(
        [playing](const plugins::PluginSlotKey&, plugins::Vst3RealtimeControl& c) { c.push_playing(playing); });
  }
}

// [SECTION] inspection -----------------------------------------------------------------

std::size_t Mixer::active_voice_count() const noexcept {
  std::size_t n = 0;
  for (const Voice& v : voices_) n += v.active ? 1 : 0;
  return n;
}

std::optional<InstChannel> Mixer::instrument_channel(std::uint64_t instrument) const noexcept {
  const InstrumentState* s = find_instrument(instrument);
  return s ? s->channel : std::nullopt;
}

std::optional<BusChannel> Mixer::bus_channel(std::uint64_t bus) const noexcept {
  const BusState* b = find_bus(bus);
  return b ? b->channel : std::nullopt;
}

std::optional<std::uint64_t> Mixer::bus_route(std::uint64_t instrument) const noexcept {
  const InstrumentState* s = find_instrument(instrument);
  return s ? s->bus : std::nullopt;
}

const model::Tuning* Mixer::instrument_tuning(std::uint64_t instrument) const noexcept {
  const InstrumentState* s = find_instrument(instrument);
  return s && s->tuning ? &*s->tuning : nullptr;
}

bool Mixer::has_plugin_source(std::uint64_t instrument) const noexcept {
  const InstrumentState* s = find_instrument(instrument);
  return s && s->source;
}

}  // namespace quorindel::audio
