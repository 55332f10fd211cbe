#pragma once
// MeterSnapshot: the levels of the last rendered block and the callback's CPU
// load, shared behind a mutex between the audio side (writer) and the mixer
// panel (reader). The mixer tries the lock once per block and skips the
// update when it is busy; the panel locks and waits.
//
//   SharedMeters meters = new_shared_meters();
//   mixer.set_meters(meters);
//   { auto m = meters->lock(); draw(m->master_peak, m->instrument_levels); }
//
// Readers copy what they need and never move the maps out: the snapshot's
// maps are reserved at creation so the writer fills them without allocating.

#include <array>
#include <cstdint>
#include <memory>

#include "core/flat_map.hpp"
#include "core/guarded.hpp"

namespace quorindel::audio {

struct MeterSnapshot {
  // Per-block peak of each instrument's channel output, by instrument id; an
  // instrument that was not processed in the block has no entry.
  core::FlatMap<std::uint64_t, float> instrument_levels;
  // Per-block peak of each bus output, by bus id.
  core::FlatMap<std::uint64_t, float> bus_levels;
  // Per-block peaks of send returns A and B.
  std::array<float, 2> send_levels{0.0f, 0.0f};
  // Sounding sample voices after the block.
  std::uint64_t active_voices = 0;
  // Per-block peak of the final output.
  float master_peak = 0.0f;
  // Share of the buffer period the audio callback spent, 0..1.
  float cpu_load = 0.0f;
};

using SharedMeters = std::shared_ptr<core::Guarded<MeterSnapshot>>;

// Room reserved in a new snapshot's maps.
inline constexpr std::size_t kMeterInstrumentRoom = 64;
inline constexpr std::size_t kMeterBusRoom = 16;

// A new shared snapshot: empty maps (with room reserved), every number 0.
SharedMeters new_shared_meters();

}  // namespace quorindel::audio
