#pragma once
// The mixer's per-instrument and per-bus records. Only the mixer's own
// sources include this header.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "audio/instrument_rack.hpp"
#include "audio/mixer.hpp"
#include "core/flat_map.hpp"
#include "dsp/effect.hpp"
#include "model/tuning.hpp"
#include "plugins/instrument_source.hpp"

namespace quorindel::audio {

inline constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

// a + b, stopping at the type's largest value.
template <class U>
constexpr U saturating_add(U a, U b) noexcept {
  return a > std::numeric_limits<U>::max() - b ? std::numeric_limits<U>::max() : static_cast<U>(a + b);
}

// A rack's ring-out after its input ends: it keeps running on silence while
// `ringing`, until its output has stayed below kRingOutQuietLevel for
// kRingOutQuietFrames plus the rack's longest tail (InstrumentRack::tail_frames).
struct RingOut {
  bool ringing = false;
  std::uint32_t quiet_frames = 0;  // consecutive quiet output frames
};

inline constexpr float kRingOutQuietLevel = 1e-5f;  // -100 dBFS
inline constexpr std::uint32_t kRingOutQuietFrames = 256;

struct Mixer::InstrumentState {
  explicit InstrumentState(std::uint64_t instrument_id) : id(instrument_id) {}

  std::uint64_t id;
  std::optional<InstChannel> channel;       // none: defaults
  std::optional<std::uint64_t> bus;         // routing; none: the master sum
  std::uint32_t bus_slot = kNoSlot;         // table slot of `bus`
  InstrumentRack rack;                      // empty: passes through
  std::optional<model::Tuning> tuning;      // the tuning of the last chain set
  plugins::PluginInstrumentSourcePtr source;
  std::uint32_t source_latency = 0;         // frames, of `source`
  // Delays the rack's output by what its latency falls short of the longest
  // instrument rack's.
  CompensationLine compensation;

  // Per frame: the raw input (present while `fed`).
  dsp::StereoFrame sum;
  bool fed = false;
  // Block rendering: which of the mixer's instrument blocks holds the raw
  // input (while `fed`).
  std::uint32_t block = 0;
  RingOut ring;
  // Per block: the channel output's peak (present while `has_level`).
  bool has_level = false;
  float level = 0.0f;
};

struct Mixer::BusState {
  explicit BusState(std::uint64_t bus_id) : id(bus_id) {}

  std::uint64_t id;
  std::optional<BusChannel> channel;  // none: silent
  InstrumentRack rack;
  // Delays the rack's output by what its latency falls short of the longest
  // bus or send rack's.
  CompensationLine compensation;

  // Per frame: channel outputs routed here, and the raw inputs of the routed
  // instruments (side-chain only).
  dsp::StereoFrame sum;
  bool fed = false;
  std::uint32_t block = 0;  // block rendering: the mixer's bus block of `sum`
  dsp::StereoFrame input_sum;
  bool input_fed = false;
  RingOut ring;
  // Per block.
  bool has_level = false;
  float level = 0.0f;
};

// The tables a MixerRoom carries to the audio thread, reserved for its
// instrument and bus counts; Mixer::provide_room moves its entries into them.
struct MixerRoom::Tables {
  std::vector<Mixer::InstrumentState> instruments;
  core::FlatMap<std::uint64_t, std::uint32_t> instrument_index;
  std::vector<std::uint32_t> source_slots;
  std::vector<std::uint32_t> fed_instruments;
  std::vector<Mixer::BusState> buses;
  core::FlatMap<std::uint64_t, std::uint32_t> bus_index;
  std::vector<std::uint32_t> fed_buses;
  std::vector<std::uint32_t> fed_bus_inputs;
  core::FlatMap<std::uint64_t, float> instrument_levels;
  core::FlatMap<std::uint64_t, float> bus_levels;
  // Compensation delay room: kCompensationRoomFrames per instrument and per
  // bus of the room.
  std::vector<dsp::StereoFrame> instrument_delays;
  std::vector<dsp::StereoFrame> bus_delays;
};

}  // namespace quorindel::audio
