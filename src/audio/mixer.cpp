// Mixer: construction, the per-instrument and per-bus tables and their room,
// and inspection. The control operations are in mixer_control.cpp, the frame
// graph and block rendering in mixer_graph.cpp.
//
// [SECTION] construction
// [SECTION] table room
// [SECTION] tables
// [SECTION] latency compensation
// [SECTION] inspection

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "audio/mixer.hpp"
#include "audio/mixer_state.hpp"

namespace quorindel::audio {

// [SECTION] construction ---------------------------------------------------------------

Mixer::Mixer(std::uint32_t sample_rate) : sample_rate_(sample_rate) {
  // Room for the expected number of instruments and buses is taken now, so that adding channels up
  // to that number need not grow the tables later.
  instruments_.reserve(kMixerInstrumentRoom);
  instrument_index_.reserve(kMixerInstrumentRoom);
  source_slots_.reserve(kMixerInstrumentRoom);
  fed_instruments_.reserve(kMixerInstrumentRoom);
  buses_.reserve(kMixerBusRoom);
  bus_index_.reserve(kMixerBusRoom);
  fed_buses_.reserve(kMixerBusRoom);
  fed_bus_inputs_.reserve(kMixerBusRoom);
  instrument_delays_.resize(std::size_t{kMixerInstrumentRoom} * kCompensationRoomFrames);
  bus_delays_.resize(std::size_t{kMixerBusRoom} * kCompensationRoomFrames);
  // Four equal regions: send return 0, send return 1, the direct voices and the direct channels,
  // in the order point_compensation_lines hands them out.
  mixer_delays_.resize(std::size_t{4} * kCompensationRoomFrames);
  // Has to follow the three delay resizes above, since the lines store raw pointers into that
  // storage.
  point_compensation_lines();
  instrument_blocks_.resize(kVoiceCount * kMixBlockFrames);
  bus_blocks_.resize(kMixerBusRoom * kMixBlockFrames);
  master_block_.resize(kMixBlockFrames);
  send_blocks_.resize(4 * kMixBlockFrames);
  channel_block_.resize(kMixBlockFrames);
  key_block_.resize(kMixBlockFrames);
  key_present_.resize(kMixBlockFrames);
  peak_block_.resize(2 * kMixBlockFrames);
}

Mixer::~Mixer() = default;
// The compensation lines point into the delay storage, so a move must carry the heap blocks over
// rather than copy their contents, or the lines would point at the wrong mixer's memory.
Mixer::Mixer(Mixer&&) noexcept = default;
Mixer& Mixer::operator=(Mixer&&) noexcept = default;

// [SECTION] table room ----------------------------------------------------------------

MixerRoom::MixerRoom() noexcept = default;
// Destroying or replacing the owned Tables needs its complete type, which is visible in this file.
MixerRoom::MixerRoom(MixerRoom&&) noexcept = default;
MixerRoom& MixerRoom::operator=(MixerRoom&&) noexcept = default;
MixerRoom::~MixerRoom() = default;

// Does all the allocating for larger tables up front, so that provide_room only has to move
// entries and swap storage.
MixerRoom::MixerRoom(std::size_t instruments, std::size_t buses) : tables_(std::make_unique<Tables>()) {
  Tables& t = *tables_;
  t.instruments.reserve(instruments);
  t.instrument_index.reserve(instruments);
  t.source_slots.reserve(instruments);
  t.fed_instruments.reserve(instruments);
  t.instrument_levels.reserve(instruments);
  t.buses.reserve(buses);
  t.bus_index.reserve(buses);
  t.fed_buses.reserve(buses);
  t.fed_bus_inputs.reserve(buses);
  t.bus_levels.reserve(buses);
  // Sized from the capacity obtained, not the count asked for: reserve may give more, and every
  // slot that fits in the table needs its own delay region.
  t.instrument_delays.resize(t.instruments.capacity() * kCompensationRoomFrames);
  t.bus_delays.resize(t.buses.capacity() * kCompensationRoomFrames);
}

// A default-constructed or moved-from room has no tables and reports 0.
std::size_t MixerRoom::instruments() const noexcept { return tables_ ? tables_->instruments.capacity() : 0; }
std::size_t MixerRoom::buses() const noexcept { return tables_ ? tables_->buses.capacity() : 0; }

namespace {

// When `room` is larger, moves the entries of `mine` into it (within its
// room, so without allocating) and swaps the two; `room` then holds the old
// storage.
template <class T>
void adopt_room(std::vector<T>& mine, std::vector<T>& room) noexcept {
  // Equal or smaller room changes nothing, so the call never shrinks a table. Each table is judged
  // separately, and one MixerRoom can enlarge some and leave others.
  if (room.capacity() <= mine.capacity()) return;
  room.clear();
  for (T& entry : mine) room.push_back(std::move(entry));
  mine.swap(room);
}

template <class K, class V>
void adopt_room(core::FlatMap<K, V>& mine, core::FlatMap<K, V>& room) noexcept {
  if (room.capacity() <= mine.capacity()) return;
  room.clear();
  // Entries are visited in the map's own order, so appending them keeps the keys sorted without a
  // search for each one.
  for (auto& [key, value] : mine) room.push_back_sorted(key, std::move(value));
  std::swap(mine, room);
}

}  // namespace

// Takes over whatever is larger in `room`, then passes `room` on to retire with the replaced
// storage inside, so none of it is freed in this function's own steps. Slots keep their numbers
// because entries move in order, which keeps the index maps and slot lists valid.
void Mixer::provide_room(MixerRoom room) noexcept {
  if (!room.tables_) return;
  MixerRoom::Tables& t = *room.tables_;
  adopt_room(instruments_, t.instruments);
  adopt_room(instrument_index_, t.instrument_index);
  adopt_room(source_slots_, t.source_slots);
  adopt_room(fed_instruments_, t.fed_instruments);
  adopt_room(buses_, t.buses);
  adopt_room(bus_index_, t.bus_index);
  adopt_room(fed_buses_, t.fed_buses);
  adopt_room(fed_bus_inputs_, t.fed_bus_inputs);
  // The meter maps belong to the snapshot; keep the larger ones ready.
  if (t.instrument_levels.capacity() > spare_instrument_levels_.capacity()) {
    std::swap(spare_instrument_levels_, t.instrument_levels);
  }
  if (t.bus_levels.capacity() > spare_bus_levels_.capacity()) std::swap(spare_bus_levels_, t.bus_levels);
  // Delay room for every instrument and bus the tables have room for.
  bool moved = false;
  // Compared by size, not capacity, because the lines address elements directly. The old contents
  // are not copied across.
  if (t.instrument_delays.size() > instrument_delays_.size()) {
    instrument_delays_.swap(t.instrument_delays);
    moved = true;
  }
  if (t.bus_delays.size() > bus_delays_.size()) {
    bus_delays_.swap(t.bus_delays);
    moved = true;
  }
  // The lines still point at the storage now held by `room`, so they must be redirected before it
  // is retired. This resets every line, including those whose storage did not move, and delayed
  // sound in them is dropped.
  if (moved) point_compensation_lines();
  retire(std::move(room));
}

// [SECTION] tables -----------------------------------------------------------------------

std::uint32_t Mixer::ensure_instrument(std::uint64_t id) {
  if (const std::uint32_t* slot = instrument_index_.find(id)) return *slot;
  // Without room provided the tables grow here, allocating: the last resort.
  if (instruments_.size() == instruments_.capacity()) ++unplanned_growths_;
  const auto slot = static_cast<std::uint32_t>(instruments_.size());
  instruments_.emplace_back(id);
  instrument_index_.insert_or_assign(id, slot);
  // The per-frame lists hold at most one entry per instrument: keep their
  // room in step so rendering never grows them.
  if (fed_instruments_.capacity() < instruments_.size()) fed_instruments_.reserve(instruments_.capacity());
  if (source_slots_.capacity() < instruments_.size()) source_slots_.reserve(instruments_.capacity());
  // Tested against the capacity after the append, so one resize covers all slots up to the next
  // growth. Resizing may move the storage, which is why every line is pointed again; otherwise
  // only the new slot's line needs setting.
  if (instrument_delays_.size() < instruments_.capacity() * std::size_t{kCompensationRoomFrames}) {
    instrument_delays_.resize(instruments_.capacity() * std::size_t{kCompensationRoomFrames});
    point_compensation_lines();
  } else {
    CompensationLine& line = instruments_[slot].compensation;
    line.data = instrument_delays_.data() + std::size_t{slot} * kCompensationRoomFrames;
    line.resize(instrument_stage_latency_);  // a new channel has no rack: the whole stage
  }
  return slot;
}

// Works like ensure_instrument on the bus tables. A new bus has an empty rack and so waits out the
// whole bus stage.
std::uint32_t Mixer::ensure_bus(std::uint64_t id) {
  if (const std::uint32_t* slot = bus_index_.find(id)) return *slot;
  if (buses_.size() == buses_.capacity()) ++unplanned_growths_;
  const auto slot = static_cast<std::uint32_t>(buses_.size());
  buses_.emplace_back(id);
  bus_index_.insert_or_assign(id, slot);
  if (fed_buses_.capacity() < buses_.size()) fed_buses_.reserve(buses_.capacity());
  if (fed_bus_inputs_.capacity() < buses_.size()) fed_bus_inputs_.reserve(buses_.capacity());
  if (bus_delays_.size() < buses_.capacity() * std::size_t{kCompensationRoomFrames}) {
    bus_delays_.resize(buses_.capacity() * std::size_t{kCompensationRoomFrames});
    point_compensation_lines();
  } else {
    CompensationLine& line = buses_[slot].compensation;
    line.data = bus_delays_.data() + std::size_t{slot} * kCompensationRoomFrames;
    line.resize(bus_stage_latency_);
  }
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

// An instrument that has a slot but no channel settings yet cannot count as soloed.
void Mixer::recompute_any_solo() noexcept {
  any_solo_ = false;
  for (const InstrumentState& s : instruments_) {
    if (s.channel && s.channel->solo) {
      any_solo_ = true;
      return;
    }
  }
}

// Creates the instrument when it is missing, so even a lookup can grow the tables. The reference
// lasts only until the instrument table is next reallocated or swapped by provide_room.
InstrumentRack& Mixer::instrument_rack(std::uint64_t instrument) {
  return instruments_[ensure_instrument(instrument)].rack;
}

InstrumentRack& Mixer::bus_rack(std::uint64_t bus) { return buses_[ensure_bus(bus)].rack; }

InstrumentRack& Mixer::send_rack(std::size_t send_index) {
  if (send_index >= send_racks_.size()) throw std::out_of_range("Mixer::send_rack: the send index must be 0 or 1");
  return send_racks_[send_index];
}

// [SECTION] latency compensation ------------------------------------------------------

void Mixer::recompute_compensation() noexcept {
  std::uint32_t instrument_stage = 0;
  for (const InstrumentState& s : instruments_) instrument_stage = std::max(instrument_stage, s.rack.latency_frames());
  std::uint32_t bus_stage = 0;
  for (const BusState& b : buses_) bus_stage = std::max(bus_stage, b.rack.latency_frames());
  // Send returns run alongside the buses, so they share one stage and the slower side sets its
  // length.
  for (const InstrumentRack& rack : send_racks_) bus_stage = std::max(bus_stage, rack.latency_frames());
  instrument_stage_latency_ = instrument_stage;
  bus_stage_latency_ = bus_stage;
  // The stages follow one another, so they add up: 126 for instruments, 63 for buses and 63 for
  // the master give 252. The master rack has no line of its own here, as nothing runs parallel to
  // it.
  compensated_latency_ = saturating_add(saturating_add(instrument_stage, bus_stage), master_rack_.latency_frames());
  for (InstrumentState& s : instruments_) s.compensation.resize(instrument_stage - s.rack.latency_frames());
  for (BusState& b : buses_) b.compensation.resize(bus_stage - b.rack.latency_frames());
  for (std::size_t i = 0; i < send_racks_.size(); ++i) {
    send_compensation_[i].resize(bus_stage - send_racks_[i].latency_frames());
  }
  // Direct paths pass through no rack in that stage, so they wait for its full length.
  direct_voice_compensation_.resize(instrument_stage);
  direct_channel_compensation_.resize(bus_stage);
}

// Gives each line its fixed region of the delay storage, one per slot. It must be called after any
// change that moves this storage. Lengths go to 0 first, and recompute_compensation then sets them
// from the current rack latencies.
void Mixer::point_compensation_lines() noexcept {
  const auto point = [](CompensationLine& line, dsp::StereoFrame* data) noexcept {
    line.data = data;
    line.length = 0;  // re-sized below, starting silent
  };
  for (std::size_t i = 0; i < instruments_.size(); ++i) {
    point(instruments_[i].compensation, instrument_delays_.data() + i * kCompensationRoomFrames);
  }
  for (std::size_t i = 0; i < buses_.size(); ++i) {
    point(buses_[i].compensation, bus_delays_.data() + i * kCompensationRoomFrames);
  }
  point(send_compensation_[0], mixer_delays_.data());
  point(send_compensation_[1], mixer_delays_.data() + kCompensationRoomFrames);
  point(direct_voice_compensation_, mixer_delays_.data() + 2 * std::size_t{kCompensationRoomFrames});
  point(direct_channel_compensation_, mixer_delays_.data() + 3 * std::size_t{kCompensationRoomFrames});
  recompute_compensation();
}

// [SECTION] inspection -----------------------------------------------------------------

std::size_t Mixer::instrument_room() const noexcept { return instruments_.capacity(); }
std::size_t Mixer::bus_room() const noexcept { return buses_.capacity(); }

std::size_t Mixer::active_voice_count() const noexcept {
  std::size_t n = 0;
  for (const Voice& v : voices_) n += v.active ? 1 : 0;
  return n;
}

// An unknown instrument and one without channel settings both give nullopt.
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

// The pointer leads into the instrument table, so it must not be kept across calls that add
// instruments or provide room. Null means unknown or without a tuning of its own.
const model::Tuning* Mixer::instrument_tuning(std::uint64_t instrument) const noexcept {
  const InstrumentState* s = find_instrument(instrument);
  return s && s->tuning ? &*s->tuning : nullptr;
}

bool Mixer::has_plugin_source(std::uint64_t instrument) const noexcept {
  const InstrumentState* s = find_instrument(instrument);
  return s && s->source;
}

std::uint32_t Mixer::plugin_source_latency(std::uint64_t instrument) const noexcept {
  const InstrumentState* s = find_instrument(instrument);
  return s && s->source ? s->source_latency : 0;
}

// How far ahead an event must be sent to be heard on time. With a mixer latency of 252 and a
// plug-in source of 63 the lead is 315; without a plug-in instrument, or for one that has no
// source, it stays 252.
std::uint32_t Mixer::event_lead_frames(std::optional<std::uint64_t> plugin_instrument) const noexcept {
  if (!plugin_instrument) return compensated_latency_;
  return saturating_add(compensated_latency_, plugin_source_latency(*plugin_instrument));
}

// Looks only at the slots listed in source_slots_, so the list must be current for the result to
// cover every plug-in source. With an empty list the answer is the mixer's own latency.
std::uint32_t Mixer::max_event_lead() const noexcept {
  std::uint32_t source = 0;
  for (const std::uint32_t slot : source_slots_) source = std::max(source, instruments_[slot].source_latency);
  return saturating_add(compensated_latency_, source);
}

}  // namespace quorindel::audio
