/*
 * Turns the model's racks and channels into audio commands and pushes them through a producer the
 * caller has already locked. A chain takes the cheapest of three paths: nothing when it equals the
 * record, parameter updates when only values changed, otherwise a newly built chain.
 * EngineRackRecord is the shared state behind that choice, and a chain or tuning enters it only
 * after its pushes were accepted, so a refused one still counts as changed on the next call.
 * Channel, routing and volume commands bypass the record.
 */
#include "audio/engine_sends.hpp"

#include <utility>

namespace quorindel::audio {

namespace {

bool push(LockedAudioProducer& producer, AudioCommand&& command) { return producer->push(std::move(command)); }

// Builds the chain here and pushes it, after the room its rack needs.
bool push_chain(LockedAudioProducer& producer, EngineRackRecord& sent, const plugins::PluginRackTarget& target,
                const model::EffectChain& chain, std::uint32_t sample_rate, const model::Tuning& tuning) {
  return push_effects_command(*producer, sent.room, target, chain, sample_rate, tuning);
}

// An empty record never matches, so the first send of a rack goes on to build its chain.
bool same(const std::optional<SentChain>& sent, const model::EffectChain& chain, const model::Tuning& tuning) {
  return sent && sent->chain == chain && sent->tuning == tuning;
}

// When `last` (what the rack runs) and `chain` differ only in parameters of
// built-in effects, pushes one UpdateRackEffect per changed enabled slot and
// records the chain as sent; true then. False, pushing nothing, when the
// chain must be rebuilt (nothing sent yet, another tuning, or a slot added,
// removed, moved, switched on or off, re-kinded or re-routed), or when the
// ring refused an update (the record keeps the old chain, so the next reload
// sends the updates again: they are idempotent).
bool send_parameter_updates(LockedAudioProducer& producer, SentChain* last, const plugins::PluginRackTarget& target,
                            const model::EffectChain& chain, const model::Tuning& tuning) {
  // The size check inside parameters_only_differ is what makes indexing last->chain with chain's
  // positions valid below.
  if (last == nullptr || last->tuning != tuning || !parameters_only_differ(last->chain, chain)) return false;
  // Counts enabled slots only, since the rack's built-ins are numbered without the disabled ones.
  // With slots on, off, on, a change in the third slot is sent as builtin_index 1.
  std::uint64_t builtin = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (!chain[i].enabled) continue;
    // A slot whose kind is unchanged sends nothing but still advances the index, because its
    // processor holds a place in the rack.
    if (chain[i].kind != last->chain[i].kind &&
        !push(producer, AudioCommand::UpdateRackEffect{.rack = target, .builtin_index = builtin, .kind = chain[i].kind})) {
      return true;
    }
    ++builtin;
  }
  // last points into the EngineRackRecord, so this updates the record itself. The tuning was found
  // equal above and needs no copy. New values of a disabled slot are recorded without a push;
  // switching the slot on later forces a rebuild that includes them.
  last->chain = chain;
  return true;
}

// Gives the optional records the same pointer-or-null form that the map lookups return; the
// pointer refers to the stored value, not a copy.
SentChain* as_pointer(std::optional<SentChain>& sent) { return sent ? &*sent : nullptr; }

}  // namespace

bool parameters_only_differ(const model::EffectChain& running, const model::EffectChain& wanted) noexcept {
  if (running.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < running.size(); ++i) {
    const model::EffectModel& a = running[i];
    const model::EffectModel& b = wanted[i];
    // index() tells which effect the slot holds and ignores its values, so two slots with the same
    // effect and different settings pass.
    if (a.enabled != b.enabled || a.kind.index() != b.kind.index() || !(a.sidechain_source == b.sidechain_source)) {
      return false;
    }
  }
  return true;
}

void EngineRackRecord::clear() noexcept {
  // With these entries gone, neither the equality test nor the parameter path can apply, so the
  // next send of each rack builds its chain again even if the mixer already runs the same one.
  instruments.clear();
  master.reset();
  sends = {};
  buses.clear();
  global_tuning.reset();
}

bool send_mixer_room(LockedAudioProducer& producer, EngineRackRecord& sent, std::span<const std::uint64_t> instruments,
                     std::span<const std::uint64_t> buses) {
  std::optional<AudioCommand> room = sent.room.room_for(instruments, buses);
  return !room || push(producer, std::move(*room));
}

bool send_instrument_effects(LockedAudioProducer& producer, EngineRackRecord& sent, const model::Instrument& instrument,
                             std::uint32_t sample_rate) {
  // The record is keyed by instrument id, so reordering instruments in the model causes no resend.
  // The tuning compared is the instrument's own, not the global one.
  SentChain* last = sent.instruments.find(instrument.id);
  if (last != nullptr && last->chain == instrument.effects && last->tuning == instrument.tuning) return true;
  if (send_parameter_updates(producer, last, plugins::PluginRackTarget::Instrument{instrument.id}, instrument.effects,
                             instrument.tuning)) {
    return true;
  }
  if (!push_chain(producer, sent, plugins::PluginRackTarget::Instrument{instrument.id}, instrument.effects,
                  sample_rate, instrument.tuning)) {
    return false;
  }
  // Creates the entry on the first send and replaces it after a rebuild; it has to stay behind the
  // push, or a refused chain would pass for sent.
  sent.instruments[instrument.id] = SentChain{instrument.effects, instrument.tuning};
  return true;
}

bool send_global_tuning(LockedAudioProducer& producer, EngineRackRecord& sent, const model::Tuning& tuning) {
  if (sent.global_tuning && *sent.global_tuning == tuning) return true;
  if (!push(producer, AudioCommand::SetGlobalTuning{tuning})) return false;
  // The command took its own copy of the tuning, so the record can keep another for the next
  // comparison.
  sent.global_tuning = tuning;
  return true;
}

bool send_master_effects(LockedAudioProducer& producer, EngineRackRecord& sent, const model::EffectChain& chain,
                         const model::Tuning& global, std::uint32_t sample_rate) {
  // The global tuning is part of the comparison, so changing it rebuilds the master chain even
  // when its effects are the same.
  if (same(sent.master, chain, global)) return true;
  if (send_parameter_updates(producer, as_pointer(sent.master), plugins::PluginRackTarget::Master{}, chain, global)) {
    return true;
  }
  if (!push_chain(producer, sent, plugins::PluginRackTarget::Master{}, chain, sample_rate, global)) return false;
  sent.master = SentChain{chain, global};
  return true;
}

bool send_send_effects(LockedAudioProducer& producer, EngineRackRecord& sent, std::size_t send_index,
                       const model::EffectChain& chain, const model::Tuning& global, std::uint32_t sample_rate) {
  // Checked before the array is indexed: there are two sends, so index 2 returns false and pushes
  // nothing.
  if (send_index >= sent.sends.size()) return false;
  if (same(sent.sends[send_index], chain, global)) return true;
  if (send_parameter_updates(producer, as_pointer(sent.sends[send_index]), plugins::PluginRackTarget::Send{send_index},
                             chain, global)) {
    return true;
  }
  if (!push_chain(producer, sent, plugins::PluginRackTarget::Send{send_index}, chain, sample_rate, global)) {
    return false;
  }
  sent.sends[send_index] = SentChain{chain, global};
  return true;
}

bool send_bus_effects(LockedAudioProducer& producer, EngineRackRecord& sent, const model::Bus& bus,
                      const model::Tuning& global, std::uint32_t sample_rate) {
  // Null for a bus that has had no chain sent, which skips both shortcuts and leads to a full
  // build.
  SentChain* last = sent.buses.find(bus.id);
  if (last != nullptr && last->chain == bus.effects && last->tuning == global) return true;
  if (send_parameter_updates(producer, last, plugins::PluginRackTarget::Bus{bus.id}, bus.effects, global)) return true;
  if (!push_chain(producer, sent, plugins::PluginRackTarget::Bus{bus.id}, bus.effects, sample_rate, global)) {
    return false;
  }
  sent.buses[bus.id] = SentChain{bus.effects, global};
  return true;
}

AudioCommand instrument_channel_command(const model::Instrument& instrument, float volume) {
  // The fader comes from the argument, not from instrument.volume, so a caller can send a
  // different level with the other settings unchanged. Frozen and muted are merged into one flag:
  // an unmuted but frozen instrument goes out with mute true.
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
  // An empty output_bus is sent as it is and routes the instrument back to the master sum.
  return push(producer, AudioCommand::SetBusRouting{.instrument = instrument.id, .bus = instrument.output_bus});
}

bool send_master_volume(LockedAudioProducer& producer, float volume) {
  // due stays empty, so the volume applies at once.
  return push(producer, AudioCommand::SetMasterVolume{volume});
}

bool send_bus_channel(LockedAudioProducer& producer, const model::Bus& bus) {
  return push(producer, AudioCommand::SetBusChannel{.bus = bus.id, .volume = bus.volume, .pan = bus.pan});
}

std::optional<AudioCommand> automated_effect_command(const model::Instrument& instrument,
                                                     const model::EffectChain& automated) {
  for (const model::EffectModel& slot : automated) {
    if (!slot.enabled) continue;
    // The first enabled slot is built-in 0 whatever its place in the chain: with slots off, off,
    // on, the third slot is sent with index 0. Later enabled slots are not looked at. The command
    // is returned for the caller to push, and no record changes.
    return AudioCommand{
        AudioCommand::UpdateInstrumentEffect{.instrument = instrument.id, .builtin_index = 0, .kind = slot.kind}};
  }
  return std::nullopt;
}

}  // namespace quorindel::audio
