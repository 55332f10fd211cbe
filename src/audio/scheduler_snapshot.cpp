/*
 * Finds instruments and patterns by id in the snapshot's lists, and keeps the two derived members,
 * the normalized markers and the instrument lookup, in step with their sources.
 */
#include "audio/scheduler_snapshot.hpp"

namespace quorindel::audio {

const model::Instrument* SchedulerSnapshot::instrument(std::uint64_t id) const noexcept {
  const std::size_t* index = instrument_lookup.find(id);
  // The bounds check turns an index left from a longer list into nullptr.
  return index != nullptr && *index < instruments.size() ? &instruments[*index] : nullptr;
}

const model::Pattern* SchedulerSnapshot::pattern(std::uint64_t id) const noexcept {
  return model::pattern_by_id(patterns, id);
}

void SchedulerSnapshot::set_meter_markers(const std::vector<model::TimeSigMarker>& markers) {
  meter_markers = markers;
  normalized_meter_markers = model::normalized_markers(meter_markers);
}

void SchedulerSnapshot::rebuild_instrument_lookup() {
  instrument_lookup.clear();
  instrument_lookup.reserve(instruments.size());
  for (std::size_t i = 0; i < instruments.size(); ++i) instrument_lookup[instruments[i].id] = i;
}

}  // namespace quorindel::audio
