/*
 * Makes the shared meter snapshot, reserving room in both level maps before moving it behind its
 * lock.
 */
#include "audio/meters.hpp"

namespace quorindel::audio {

SharedMeters new_shared_meters() {
  MeterSnapshot snapshot;
  snapshot.instrument_levels.reserve(kMeterInstrumentRoom);
  snapshot.bus_levels.reserve(kMeterBusRoom);
  return std::make_shared<core::Guarded<MeterSnapshot>>(std::move(snapshot));
}

}  // namespace quorindel::audio
