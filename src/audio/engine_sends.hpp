#pragma once
// The scheduler's engine sends: every command that builds or replaces a
// mixer chain or channel is made here, and nowhere else. Chains are built
// here, on the scheduler thread, at the mixer's rate (chain_commands.hpp), and
// travel ready, so the audio thread only swaps them in; room for the
// instruments and buses a reload addresses is sent ahead of their commands.
//
//   EngineRackRecord sent;                                   // scheduler thread
//   if (auto locked = producer.try_lock()) {
//     send_instrument_effects(*locked, sent, instrument, 48000);   // only when changed
//     send_instrument_channel(*locked, instrument);
//   }
//
// A chain is sent only when its records or the tuning its rack is built with
// differ from what the mixer was last sent (an instrument rack follows its
// instrument's tuning; master, send and bus racks follow the global tuning).
// An unchanged chain keeps its running processors, so their reverb and delay
// tails go on; a chain whose only change is in effect parameters (a knob
// drag) is not rebuilt either: its running processors take the new values in
// place (UpdateRackEffect per changed slot). Only adding, removing, moving,
// enabling, disabling or switching an effect, its side-chain source or the
// rack's tuning rebuilds the chain. A send refused by a full ring is not recorded, so the next
// reload tries again. Channel settings are always sent: they are cheap and
// cut nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <span>

#include "audio/chain_commands.hpp"
#include "audio/command_queues.hpp"
#include "audio/commands.hpp"
#include "core/flat_map.hpp"
#include "model/bus.hpp"
#include "model/effect_model.hpp"
#include "model/instrument.hpp"
#include "model/tuning.hpp"

namespace quorindel::audio {

// The producer half while the scheduler holds its lock.
using LockedAudioProducer = AudioCommandProducer::Locked;

// A chain as the mixer last received it, with the tuning it was built with.
struct SentChain {
  model::EffectChain chain;
  model::Tuning tuning;
};

// What the mixer was last sent, per rack.
struct EngineRackRecord {
  core::FlatMap<std::uint64_t, SentChain> instruments;
  std::optional<SentChain> master;
  std::array<std::optional<SentChain>, 2> sends;
  core::FlatMap<std::uint64_t, SentChain> buses;
  std::optional<model::Tuning> global_tuning;
  // The mixer's table room as the sender knows it (kept by clear: the mixer
  // never forgets an instrument or bus).
  MixerRoomPlanner room;

  // Forgets every chain sent: the next reload sends every chain again.
  void clear() noexcept;
};

// True when the two chains hold the same effect kinds, enabled flags and
// side-chain sources in the same order, so the running processors of
// `running` can take the parameters of `wanted` in place.
bool parameters_only_differ(const model::EffectChain& running, const model::EffectChain& wanted) noexcept;

// Room for every instrument and bus id about to be addressed, pushed first
// when the mixer has too little; true when nothing was needed or it went in.
bool send_mixer_room(LockedAudioProducer& producer, EngineRackRecord& sent, std::span<const std::uint64_t> instruments,
                     std::span<const std::uint64_t> buses);

// Each returns true when the command went into the ring.

// SetInstrumentEffects (the instrument's chain, tuning and id) when the chain
// or the tuning changed since the last send; true also when nothing needed
// sending.
bool send_instrument_effects(LockedAudioProducer& producer, EngineRackRecord& sent, const model::Instrument& instrument,
                             std::uint32_t sample_rate);
// SetGlobalTuning when the global tuning changed.
bool send_global_tuning(LockedAudioProducer& producer, EngineRackRecord& sent, const model::Tuning& tuning);
// SetMasterEffects / SetSendEffects / SetBusEffects when the chain or the
// global tuning changed.
bool send_master_effects(LockedAudioProducer& producer, EngineRackRecord& sent, const model::EffectChain& chain,
                         const model::Tuning& global, std::uint32_t sample_rate);
bool send_send_effects(LockedAudioProducer& producer, EngineRackRecord& sent, std::size_t send_index,
                       const model::EffectChain& chain, const model::Tuning& global, std::uint32_t sample_rate);
bool send_bus_effects(LockedAudioProducer& producer, EngineRackRecord& sent, const model::Bus& bus,
                      const model::Tuning& global, std::uint32_t sample_rate);

// The instrument's channel: id, send levels, `volume`, pan, mute (a frozen
// instrument is sent muted: its frozen clip plays it), solo.
AudioCommand instrument_channel_command(const model::Instrument& instrument, float volume);
bool send_instrument_channel(LockedAudioProducer& producer, const model::Instrument& instrument);
bool send_bus_routing(LockedAudioProducer& producer, const model::Instrument& instrument);
bool send_master_volume(LockedAudioProducer& producer, float volume);
bool send_bus_channel(LockedAudioProducer& producer, const model::Bus& bus);

// Pattern automation of the first enabled built-in effect of an instrument:
// its running processor (the rack's first built-in) takes the automated
// values of `automated` (the instrument's chain after automation) in place.
// Nothing when no slot is enabled.
std::optional<AudioCommand> automated_effect_command(const model::Instrument& instrument,
                                                     const model::EffectChain& automated);

}  // namespace quorindel::audio
