#pragma once
// The sending side of the engine's chain commands: everything that allocates
// is done here, off the audio thread, so that applying a command is a swap.
//
//   MixerRoomPlanner room;                                   // one per live mixer, on the sending side
//   auto half = producer.lock();                             // or try_lock on the scheduler thread
//   push_effects_command(**half, room, plugins::PluginRackTarget::Instrument{7},
//                        instrument.effects, mixer_rate, instrument_tuning);
//   push_effects_command(**half, room, plugins::PluginRackTarget::Master{}, master_chain,
//                        mixer_rate, global_tuning);
//
// push_effects_command builds the chain's processors (delay lines, reverb
// combs: the allocations) with build_chain and, before the first command
// that addresses an instrument or bus the mixer has no room for, pushes the
// room (ProvideMixerRoom). Commands that address instruments and buses in
// other ways (channels, routing, plug-in processors, sources, triggers) get
// their room from MixerRoomPlanner::room_for, called once per reload with
// every instrument and bus of the document.
//
// Tunings: an instrument's chain is built with the instrument's own tuning;
// master, send and bus chains with the global tuning the mixer has (the last
// SetGlobalTuning sent). The sample rate is the mixer's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>

#include "audio/command_queues.hpp"
#include "audio/commands.hpp"
#include "audio/instrument_rack.hpp"
#include "model/effect_model.hpp"
#include "model/tuning.hpp"
#include "plugins/slot_key.hpp"

namespace quorindel::audio {

// Sender-side bookkeeping of the live mixer's table room: the instrument and
// bus ids addressed so far (the mixer never forgets one) against the room it
// has. Starts from the room a new Mixer reserves. Not thread-safe: keep one
// per mixer on the thread that sends its reloads (the scheduler), or guard it.
class MixerRoomPlanner {
 public:
  MixerRoomPlanner() noexcept = default;

  // Notes the ids about to be addressed; returns the room to send first when
  // they do not all fit (room for twice the ids known, so growth is rare), or
  // nothing when they fit.
  std::optional<AudioCommand> room_for(std::span<const std::uint64_t> instruments,
                                       std::span<const std::uint64_t> buses);
  std::optional<AudioCommand> room_for_instrument(std::uint64_t instrument);
  std::optional<AudioCommand> room_for_bus(std::uint64_t bus);

  // The room the mixer has once everything returned so far was applied.
  std::size_t instrument_room() const noexcept { return instrument_room_; }
  std::size_t bus_room() const noexcept { return bus_room_; }

 private:
  std::unordered_set<std::uint64_t> instruments_;
  std::unordered_set<std::uint64_t> buses_;
  std::size_t instrument_room_ = kMixerInstrumentRoom;
  std::size_t bus_room_ = kMixerBusRoom;
};

// The command that installs `chain` on the mixer's rack `target`
// (Instrument, Bus, Send or Master; InstrumentSource has no effect chain and
// throws std::invalid_argument), its processors built here at `sample_rate`
// with `tuning`. For an Instrument target the tuning also travels as the
// instrument's tuning.
AudioCommand make_effects_command(const plugins::PluginRackTarget& target,
                                  std::span<const model::EffectModel> chain, std::uint32_t sample_rate,
                                  const model::Tuning& tuning);

// Pushes, through a held producer half, the room the target needs (when it is
// an instrument or bus the mixer has no room for yet) and then
// make_effects_command(target, chain, sample_rate, tuning). False when the
// ring refused a command (the rest is not pushed and what was not pushed is
// destroyed here).
bool push_effects_command(ProducerHalf<AudioCommand>& producer, MixerRoomPlanner& room,
                          const plugins::PluginRackTarget& target, std::span<const model::EffectModel> chain,
                          std::uint32_t sample_rate, const model::Tuning& tuning);

}  // namespace quorindel::audio
