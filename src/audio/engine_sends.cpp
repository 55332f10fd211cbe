#include "audio/engine_sends.hpp"

#include <utility>

namespace quorindel::audio {

namespace {

bool push(LockedAudioProducer& producer, AudioCommand&& command) { return producer->push(std::move(command)); }

bool same(const std::optional<SentChain>& sent, const model::EffectChain& chain, const model::Tuning& tuning) {
  return sent && sent->chain == chain && sent->tuning == tuning;
}

}  // namespace

void EngineRackRecord::clear() noexcept {
  instruments.clear();
  master.reset();
  sends = {};
  buses.clear();
  global_tuning.reset();
}

bool send_instrument_effects(LockedAudioProducer& producer, EngineRackRecord& sent, const model::Instrument& instrument,
                             std::uint32_t /*sample_rate*/) {
  const SentChain* last = sent.instruments.find(instrument.id);
  if (last != nullptr && last->chain == instrument.effects && last->tuning == instrument.tuning) return true;
  if (!push(producer, AudioCommand::SetInstrumentEffects{
                          .chain = instrument.effects, .instrument = instrument.id, .tuning = instrument.tuning})) {
    return false;
  }
  sent.instruments[instrument.id] = SentChain{instrument.effects, instrument.tuning};
  return true;
}

bool send_global_tuning(LockedAudioProducer& producer, EngineRackRecord& sent, const model::Tuning& tuning) {
  if (sent.global_tuning && *sent.global_tuning == tuning) return true;
  if (!push(producer, AudioCommand::SetGlobalTuning{tuning})) return false;
  sent.global_tuning = tuning;
  return true;
}

bool send_master_effects(LockedAudioProducer& producer, EngineRackRecord& sent, const model::EffectChain& chain,
                         const model::Tuning& global, std::uint32_t /*sample_rate*/) {
  if (same(sent.master, chain, global)) return true;
  if (!push(producer, AudioCommand::SetMasterEffects{chain})) return false;
  sent.master = SentChain{chain, global};
  return true;
}

bool send_send_effects(LockedAudioProducer& producer, EngineRackRecord& sent, std::size_t send_index,
                       const model::EffectChain& chain, const model::Tuning& global, std::uint32_t /*sample_rate*/) {
  if (send_index >= sent.sends.size()) return false;
  if (same(sent.sends[send_index], chain, global)) return true;
  if (!push(producer, AudioCommand::SetSendEffects{.send_index = send_index, .chain = chain})) return false;
  sent.sends[send_index] = SentChain{chain, global};
  return true;
}

bool send_bus_effects(LockedAudioProducer& producer, EngineRackRecord& sent, const model::Bus& bus,
                      const model::Tuning& global, std::uint32_t /*sample_rate*/) {
  const SentChain* last = sent.buses.find(bus.id);
  if (last != nullptr && last->chain == bus.effects && last->tuning == global) return true;
  if (!push(producer, AudioCommand::SetBusEffects{.bus = bus.id, .chain = bus.effects})) return false;
  sent.buses[bus.id] = SentChain{bus.effects, global};
  return true;
}

AudioCommand instrument_channel_command(const model::Instrument& instrument, float volume) {
  return AudioCommand::SetInstrumentChannel{.instrument = instrument.id,
                                            .send_a = instrument.send_levels[model::kSendA],
                                            .send_b = instrument.send_levels[model::kSendB],
                                            .volume = volume,
                                            .pan = instrument.pan,
                                            .mute = instrument.is_muted || instrument.is_frozen,
                                            .solo = instrument.is_solo};
}

bool send_instrument_channel(LockedAudioProducer& producer, const model::Instrument& instrument) {
  return push(producer, instrument_channel_command(instrument, instrument.volume));
}

bool send_bus_routing(LockedAudioProducer& producer, const model::Instrument& instrument) {
  return push(producer, AudioCommand::SetBusRouting{.instrument = instrument.id, .bus = instrument.output_bus});
}

bool send_master_volume(LockedAudioProducer& producer, float volume) {
  return push(producer, AudioCommand::SetMasterVolume{volume});
}

bool send_bus_channel(LockedAudioProducer& producer, const model::Bus& bus) {
  return push(producer, AudioCommand::SetBusChannel{.bus = bus.id, .volume = bus.volume, .pan = bus.pan});
}

std::optional<AudioCommand> automated_effect_command(const model::Instrument& instrument,
                                                     const model::EffectChain& automated) {
  for (const model::EffectModel& slot : automated) {
    if (!slot.enabled) continue;
    return AudioCommand{
        AudioCommand::UpdateInstrumentEffect{.instrument = instrument.id, .builtin_index = 0, .kind = slot.kind}};
  }
  return std::nullopt;
}

}  // namespace quorindel::audio
