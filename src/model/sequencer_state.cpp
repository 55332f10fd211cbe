// [SECTION] document lookups
// [SECTION] tuning of a bar
#include "model/sequencer_state.hpp"

namespace quorindel::model {

// [SECTION] document lookups ----------------------------------------------------

const Pattern* SequencerState::pattern_by_id(std::uint64_t id) const noexcept {
  // The qualifier is needed: inside the member, the plain name would find the member overloads and
  // hide the free function.
  return model::pattern_by_id(patterns, id);
}
Pattern* SequencerState::pattern_by_id(std::uint64_t id) noexcept {
  return model::pattern_by_id(patterns, id);
}
const Instrument* SequencerState::instrument_by_id(std::uint64_t id) const noexcept {
  return model::instrument_by_id(std::span<const Instrument>(instruments), id);
}
Instrument* SequencerState::instrument_by_id(std::uint64_t id) noexcept {
  return model::instrument_by_id(instruments, id);
}
const Bus* SequencerState::bus_by_id(std::uint64_t id) const noexcept {
  return model::bus_by_id(std::span<const Bus>(buses), id);
}
Bus* SequencerState::bus_by_id(std::uint64_t id) noexcept { return model::bus_by_id(buses, id); }

const Instrument* SequencerState::selected_instrument_entry() const noexcept {
  // The selection is a position, not an id, so it is checked against the current size on each
  // call: with 3 instruments, a selection of 3 gives nullptr, as does no selection.
  if (!selected_instrument || *selected_instrument >= instruments.size()) return nullptr;
  return &instruments[*selected_instrument];
}
Instrument* SequencerState::selected_instrument_entry() noexcept {
  if (!selected_instrument || *selected_instrument >= instruments.size()) return nullptr;
  return &instruments[*selected_instrument];
}

// [SECTION] tuning of a bar -----------------------------------------------------

namespace {

// The pointer borrows from the pattern or the instrument list, so a result must not outlive
// either.
struct Resolved {
  const Tuning* tuning;  // nullptr for the global level
  TuningSource source;
};

// The most specific level wins: bar, then pattern, then instrument, then global. Both the source
// and the tuning queries go through here, so the level reported and the tuning used cannot
// disagree.
Resolved resolve(const Pattern& pattern, std::size_t bar_index, std::span<const Instrument> instruments) noexcept {
  // A bar index past the end is not an error; it skips the bar level. With 2 bars, index 5
  // resolves as a bar without its own tuning would.
  if (bar_index < pattern.bars.size() && pattern.bars[bar_index].tuning) {
    return {&*pattern.bars[bar_index].tuning, TuningSource::Bar};
  }
  if (pattern.tuning) return {&*pattern.tuning, TuningSource::Pattern};
  if (pattern.instrument_id) {
    // An id that matches no instrument falls through to global. A matching one ends the search,
    // since its tuning is used without a presence test.
    if (const Instrument* inst = instrument_by_id(instruments, *pattern.instrument_id)) {
      return {&inst->tuning, TuningSource::Instrument};
    }
  }
  return {nullptr, TuningSource::Global};
}

}  // namespace

std::string_view tuning_source_name(TuningSource source) noexcept {
  switch (source) {
    case TuningSource::Bar: return "bar";
    case TuningSource::Pattern: return "pattern";
    case TuningSource::Instrument: return "instrument";
    case TuningSource::Global: return "global";
  }
  // Reached only by a value outside the listed cases.
  return "global";
}

TuningSource tuning_source_for_bar(const Pattern& pattern, std::size_t bar_index,
                                   std::span<const Instrument> instruments) noexcept {
  return resolve(pattern, bar_index, instruments).source;
}

// Returns a reference into the pattern, the instruments or `global`, whichever level wins, so all
// three must outlive its use; a temporary passed as `global` would dangle.
const Tuning& bar_tuning(const Pattern& pattern, std::size_t bar_index, std::span<const Instrument> instruments,
                         const Tuning& global) noexcept {
  const Resolved r = resolve(pattern, bar_index, instruments);
  return r.tuning != nullptr ? *r.tuning : global;
}

Tuning effective_tuning_for_bar(const Pattern& pattern, std::size_t bar_index,
                                std::span<const Instrument> instruments, const Tuning& global) {
  // Copies the tuning out, so the result stays valid after the pattern or instruments change.
  return bar_tuning(pattern, bar_index, instruments, global);
}

std::string_view tuning_source_label(const Pattern& pattern, std::size_t bar_index,
                                     std::span<const Instrument> instruments) noexcept {
  return tuning_source_name(tuning_source_for_bar(pattern, bar_index, instruments));
}

Tuning effective_tuning_for_bar(const SequencerState& doc, const Pattern& pattern, std::size_t bar_index) {
  // The pattern is used as passed and is not looked up in the document, which supplies only the
  // instruments and the global tuning.
  return bar_tuning(pattern, bar_index, doc.instruments, doc.tuning);
}

}  // namespace quorindel::model
