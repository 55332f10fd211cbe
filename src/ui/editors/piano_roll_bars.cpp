// A pattern's bars on the piano roll's timeline, and the roll's notes stored
// back into the bars they fall in.
//
// [SECTION] layout
// [SECTION] notes in and out

#include "ui/editors/piano_roll_bars.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorindel::ui::editors {

namespace {

double bar_length(const model::PatternBar& bar) noexcept {
  return static_cast<double>(bar.time_signature.beats_per_bar);
}

// The note `by` beats later (earlier when negative). Bar starts are whole
// beats, so the shift goes into start_beat alone where that is exact, which
// keeps a note's stored form through a round trip; otherwise the position is
// split again (whole beat and ticks).
model::SequencedNote shifted(const model::SequencedNote& note, double by) noexcept {
  model::SequencedNote out = note;
  if (by == 0.0) return out;
  const double start = static_cast<double>(note.start_beat);
  const auto moved = static_cast<float>(start + by);
  if (std::isfinite(moved) && static_cast<double>(moved) - by == start) {
    out.start_beat = moved;
  } else {
    out.set_start_in_bar(note.start_in_bar_beats() + by);
  }
  return out;
}

// The bar whose span holds pattern beat `position`: before the first bar,
// the first; at or past the last bar's end, the last.
std::size_t bar_at(const model::Pattern& pattern, double position) noexcept {
  if (position < 0.0) return 0;
  double start = 0.0;
  for (std::size_t k = 0; k < pattern.bars.size(); ++k) {
    const double length = bar_length(pattern.bars[k]);
    if (position >= start && position < start + length) return k;
    start += length;
  }
  return pattern.bars.size() - 1;
}

}  // namespace

// [SECTION] layout ----------------------------------------------------------------

float pattern_note_end_beats(const model::Pattern& pattern) noexcept {
  const double bars_end = pattern.bar_start_beats(pattern.bars.size());
  return static_cast<float>(std::fmin(static_cast<double>(pattern.total_beats()), bars_end));
}

std::vector<float> pattern_bar_starts(const model::Pattern& pattern) {
  std::vector<float> out;
  out.reserve(pattern.bars.size());
  for (std::size_t k = 0; k < pattern.bars.size(); ++k) out.push_back(static_cast<float>(pattern.bar_start_beats(k)));
  return out;
}

std::vector<model::ColoredBeat> pattern_rhythm_beats(const model::Pattern& pattern) {
  std::vector<model::ColoredBeat> out;
  const bool free_length = pattern.length_mode == model::PatternLengthMode::FreeLength;
  double start = 0.0;
  for (const model::PatternBar& bar : pattern.bars) {
    const double length = free_length ? static_cast<double>(pattern.total_beats()) : bar_length(bar);
    if (length > 0.0) {
      for (model::ColoredBeat& hit :
           model::generate_colored_positions_from_heads(bar.head_rhythms, static_cast<float>(length))) {
        hit.beat = static_cast<float>(static_cast<double>(hit.beat) + start);
        // A bar's end hit and the next bar's first hit are one line: the
        // later bar's (its own heads and depth) stands.
        if (!out.empty() && std::fabs(out.back().beat - hit.beat) < 1e-4f) {
          out.back() = std::move(hit);
        } else {
          out.push_back(std::move(hit));
        }
      }
    }
    start += bar_length(bar);
  }
  return out;
}

// [SECTION] notes in and out -------------------------------------------------------

PatternRollNotes pattern_roll_notes(const model::Pattern& pattern) {
  PatternRollNotes fed;
  double start = 0.0;
  for (std::size_t k = 0; k < pattern.bars.size(); ++k) {
    for (const model::SequencedNote& note : pattern.bars[k].notes) {
      fed.notes.push_back(shifted(note, start));
      fed.bars.push_back(k);
      fed.stored.push_back(note);
    }
    start += bar_length(pattern.bars[k]);
  }
  return fed;
}

RollStoreResult store_roll_notes(model::Pattern& pattern, const PatternRollNotes& fed,
                                 std::span<const model::SequencedNote> roll) {
  RollStoreResult result;
  result.next_index.resize(roll.size());
  if (std::equal(roll.begin(), roll.end(), fed.notes.begin(), fed.notes.end()) || pattern.bars.empty()) {
    for (std::size_t i = 0; i < roll.size(); ++i) result.next_index[i] = i;
    return result;
  }
  std::vector<std::vector<model::SequencedNote>> bars(pattern.bars.size());
  std::vector<std::pair<std::size_t, std::size_t>> placed;  // (bar, index in it) per roll note
  placed.reserve(roll.size());
  // Notes the roll kept are found in feed order: edits change, drop or add
  // notes but never reorder the rest.
  std::size_t next_fed = 0;
  for (const model::SequencedNote& note : roll) {
    std::optional<std::size_t> kept;
    for (std::size_t j = next_fed; j < fed.notes.size(); ++j) {
      if (fed.notes[j] == note && fed.bars[j] < bars.size()) {
        kept = j;
        break;
      }
    }
    std::size_t bar = 0;
    if (kept) {
      next_fed = *kept + 1;
      bar = fed.bars[*kept];
      bars[bar].push_back(fed.stored[*kept]);
    } else {
      bar = bar_at(pattern, note.start_in_bar_beats());
      bars[bar].push_back(shifted(note, -pattern.bar_start_beats(bar)));
    }
    placed.emplace_back(bar, bars[bar].size() - 1);
  }
  std::vector<std::size_t> first(bars.size(), 0);
  for (std::size_t k = 1; k < bars.size(); ++k) first[k] = first[k - 1] + bars[k - 1].size();
  for (std::size_t i = 0; i < placed.size(); ++i) result.next_index[i] = first[placed[i].first] + placed[i].second;
  for (std::size_t k = 0; k < bars.size(); ++k) {
    if (pattern.bars[k].notes != bars[k]) {
      pattern.bars[k].notes = std::move(bars[k]);
      result.changed = true;
    }
  }
  return result;
}

}  // namespace quorindel::ui::editors
