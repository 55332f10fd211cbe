#pragma once
// Rhythm trees and their hit positions.
//
// A RhythmNode cuts the span it is given into `divisions` equal slots; every
// child subdivides every one of those slots again (children overlay each
// other, they do not share the slots out). A bar carries a list of such trees,
// its heads, each spread over the whole length it is given.
//
// generate_colored_positions_from_heads turns the heads into the sorted list of
// distinct hit positions. Slot boundaries are exact rationals, so boundaries
// that coincide mathematically give bit-identical beats and merge; only the
// final conversion to a beat is single precision. Hits closer than 1e-4 beat
// merge into the entry recorded first.
//
//   heads [4 divisions], [3 divisions] over 4 beats →
//     0 {0,1}, 1 {0}, 1.3333334 {1}, 2 {0}, 2.6666667 {1}, 3 {0}, 4 {0,1}, all depth 0
//
// JSON form of a node: {"children": [...], "divisions": 4, "pan": 0.0,
// "sample_id": null, "volume": 1.0}, or the array of those five values in the
// order divisions, sample_id, volume, pan, children.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <boost/rational.hpp>

#include "core/json_fwd.hpp"

namespace quorindel::model {

// Exact slot arithmetic: 64-bit numerator and denominator, lowest terms.
using BeatFraction = boost::rational<std::int64_t>;

// The tolerance (in beats, compared in single precision) within which two hit
// positions are the same position.
inline constexpr float kHitMergeToleranceBeats = 1e-4f;

// Work budget of one call of the position generators: slot boundaries visited
// (a node of n divisions visits n + 1 boundaries, then its children once per
// slot). A call whose trees need more records nothing. Two nested 3000-way
// nodes need 3001 + 3000 x 3001 = 9,006,001 visits and are refused; two
// nested 1024-way nodes need 1,050,625 and are walked.
inline constexpr std::uint64_t kMaxRhythmVisits = std::uint64_t{1} << 22;  // 4,194,304

// The most divisions a node read from JSON may have; a larger value fails the
// node with "invalid value: integer `1025`, expected at most 1024 divisions
// (in `RhythmNode.divisions`)". Nodes built in code are not limited.
inline constexpr std::uint32_t kMaxRhythmDivisions = 1024;

struct RhythmNode {
  std::uint32_t divisions = 1;            // equal slots; 0 makes the node and its subtree silent
  std::optional<std::size_t> sample_id;   // sample-library index attached to the node
  float volume = 1.0f;                    // node volume, 0..1
  float pan = 0.0f;                       // node pan
  std::vector<RhythmNode> children;       // each child is applied to every slot of this node

  bool operator==(const RhythmNode&) const = default;
};

// One merged hit position.
struct ColoredBeat {
  float beat = 0.0f;                       // beats from the start of the given length
  std::vector<std::size_t> tree_indices;   // heads hitting it, ascending, no duplicates
  std::uint32_t min_depth = 0;             // smallest depth reaching it (0 = a head's own slots)

  bool operator==(const ColoredBeat&) const = default;
};

// Walks one tree and merges its slot boundaries into `out`.
// `start` and `span` are fractions of the whole length (a head is walked with
// 0/1 and 1/1); `depth` is the node's depth (0 for a head). A node of n
// divisions records its n + 1 boundaries, visiting its children for slot i
// before boundary i + 1 is recorded. A boundary within 1e-4 beat of an entry
// already in `out` joins the first such entry (adding `head_index`, lowering
// `min_depth`) and keeps that entry's beat; otherwise it is appended.
// A length that is not finite records nothing; a node whose slots would need a
// denominator beyond 64 bits records nothing and is not descended into; a tree
// needing more than kMaxRhythmVisits visits records nothing at all.
void collect_colored_positions(const RhythmNode& node, BeatFraction start, BeatFraction span,
                               float length_beats, std::uint32_t depth, std::size_t head_index,
                               std::vector<ColoredBeat>& out);

// All heads over `length_beats`, merged, sorted by beat ascending. An empty
// head list, a length that is not finite, or heads needing more than
// kMaxRhythmVisits visits together give an empty list.
// A head of 2 divisions with a child of 3 over 1 beat: 0 (depth 0), 0.16666667,
// 0.33333334 (1), 0.5 (0), 0.6666667, 0.8333333 (1), 1 (0).
std::vector<ColoredBeat> generate_colored_positions_from_heads(const std::vector<RhythmNode>& heads,
                                                               float length_beats);

// Boundary visits a walk of `node` makes, saturating at kMaxRhythmVisits + 1
// (so any count above the budget reads as "too many"). [4] with a child [3]:
// 5 + 4 x 4 = 21. Cost: one step per node, whatever the divisions.
std::uint64_t rhythm_visit_count(const RhythmNode& node) noexcept;

core::Json to_json_value(const RhythmNode& node);
void from_json_value(const core::Json& value, RhythmNode& node);

}  // namespace quorindel::model
