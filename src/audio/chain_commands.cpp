/*
 * Turns effect chains into mixer commands and sends the table room an id needs ahead of the chain
 * that uses it. make_effects_command picks the command kind from the target and builds the
 * processors; push_effects_command calls it, asks the planner about instrument and bus ids, then
 * pushes room and chain through one held producer half. The planner's id sets and room figures
 * persist between calls, so one planner has to follow one mixer.
 */
#include "audio/chain_commands.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

namespace quorindel::audio {

std::optional<AudioCommand> MixerRoomPlanner::room_for(std::span<const std::uint64_t> instruments,
                                                       std::span<const std::uint64_t> buses) {
  // Ids enter the sets before the comparison, so a repeated id adds nothing to the count.
  instruments_.insert(instruments.begin(), instruments.end());
  buses_.insert(buses.begin(), buses.end());
  if (instruments_.size() <= instrument_room_ && buses_.size() <= bus_room_) return std::nullopt;
  // With room for 4, a fifth id gives max(4, 10) = 10. The max keeps the other table's figure when
  // only one has outgrown its room, since the command carries both.
  instrument_room_ = std::max(instrument_room_, 2 * instruments_.size());
  bus_room_ = std::max(bus_room_, 2 * buses_.size());
  return AudioCommand{AudioCommand::ProvideMixerRoom{MixerRoom(instrument_room_, bus_room_)}};
}

std::optional<AudioCommand> MixerRoomPlanner::room_for_instrument(std::uint64_t instrument) {
  return room_for(std::span<const std::uint64_t>(&instrument, 1), {});
}

std::optional<AudioCommand> MixerRoomPlanner::room_for_bus(std::uint64_t bus) {
  return room_for({}, std::span<const std::uint64_t>(&bus, 1));
}

AudioCommand make_effects_command(const plugins::PluginRackTarget& target,
                                  std::span<const model::EffectModel> chain, std::uint32_t sample_rate,
                                  const model::Tuning& tuning) {
  using Target = plugins::PluginRackTarget;
  if (const auto* i = std::get_if<Target::Instrument>(&target)) {
    return AudioCommand::SetInstrumentEffects{build_chain(chain, sample_rate, tuning), i->id, tuning};
  }
  if (const auto* b = std::get_if<Target::Bus>(&target)) {
    return AudioCommand::SetBusEffects{b->id, build_chain(chain, sample_rate, tuning)};
  }
  if (const auto* s = std::get_if<Target::Send>(&target)) {
    return AudioCommand::SetSendEffects{s->index, build_chain(chain, sample_rate, tuning)};
  }
  if (std::holds_alternative<Target::Master>(target)) {
    return AudioCommand::SetMasterEffects{build_chain(chain, sample_rate, tuning)};
  }
  throw std::invalid_argument("make_effects_command: an instrument's generator slot has no effect chain");
}

bool push_effects_command(ProducerHalf<AudioCommand>& producer, MixerRoomPlanner& room,
                          const plugins::PluginRackTarget& target, std::span<const model::EffectModel> chain,
                          std::uint32_t sample_rate, const model::Tuning& tuning) {
  using Target = plugins::PluginRackTarget;
  // Built first, so that a target without an effect chain throws before the planner notes an id or
  // anything is pushed.
  AudioCommand command = make_effects_command(target, chain, sample_rate, tuning);
  std::optional<AudioCommand> needed;
  if (const auto* i = std::get_if<Target::Instrument>(&target)) needed = room.room_for_instrument(i->id);
  if (const auto* b = std::get_if<Target::Bus>(&target)) needed = room.room_for_bus(b->id);
  // The ring keeps push order, so the room is applied before the chain; when the room is refused,
  // the chain must not go alone.
  if (needed && !producer.push(std::move(*needed))) return false;
  return producer.push(std::move(command));
}

}  // namespace quorindel::audio
