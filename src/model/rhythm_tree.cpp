// [SECTION] exact slot positions
// [SECTION] merging hits within the tolerance
// [SECTION] tree walk and public operations
// [SECTION] JSON

#include "model/rhythm_tree.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "core/json_record.hpp"
#include "core/numeric.hpp"

namespace quorindel::model {

namespace {

// [SECTION] exact slot positions ----------------------------------------------
//
// Inside a walk a node's span is held over one common denominator:
// start = start_num / den, span = span_num / den. Its slot boundaries are then
// (start_num × divisions + i × span_num) / (den × divisions), exact, and that
// is also the start of the children of slot i. Walked from a head (0/1, 1/1)
// the denominator is exactly the product of the divisions along the path, the
// same as the reduced step of the rational arithmetic.

std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// num / den (den > 0) in lowest terms, converted to single precision and
// scaled: (float(num) / float(den)) × length.
float beat_of(std::int64_t num, std::int64_t den, float length_beats) {
  constexpr std::uint64_t kExactInFloat = std::uint64_t{1} << 24;
  const std::uint64_t n = magnitude(num);
  const auto d = static_cast<std::uint64_t>(den);
  if (n <= kExactInFloat && d <= kExactInFloat) {
    // Both convert exactly and the quotient is correctly rounded, so reducing
    // first would give the same float.
    return static_cast<float>(num) / static_cast<float>(den) * length_beats;
  }
  const std::uint64_t g = std::gcd(n, d);
  const std::uint64_t rn = n / g;
  const float fn = num < 0 ? -static_cast<float>(rn) : static_cast<float>(rn);
  return fn / static_cast<float>(d / g) * length_beats;
}

// [SECTION] merging hits within the tolerance ---------------------------------
//
// The rule is a scan of the list from its first entry for the first entry
// within the tolerance. Entries are also filed in buckets of twice the
// tolerance, so only three buckets can hold an entry within it; among those
// the entry with the lowest list index is the one the scan would find.

bool within_tolerance(float a, float b) { return std::fabs(a - b) < kHitMergeToleranceBeats; }

class HitMerger {
 public:
  explicit HitMerger(std::vector<ColoredBeat>& out) : out_(out) {
    buckets_.reserve(out.size() * 2 + 64);
    next_.reserve(out.size() + 64);
    for (std::size_t i = 0; i < out_.size(); ++i) file(i);
  }

  void record(float beat, std::size_t head_index, std::uint32_t depth) {
    const std::int64_t bucket = bucket_of(beat);
    std::size_t found = kNone;
    for (std::int64_t b : {bucket - 1, bucket, bucket + 1}) {
      const auto it = buckets_.find(b);
      if (it == buckets_.end()) continue;
      // Chains ascend, so the first match of a chain is its lowest index.
      for (std::size_t e = it->second.first; e != kNone && e < found; e = next_[e]) {
        if (within_tolerance(out_[e].beat, beat)) {
          found = e;
          break;
        }
      }
    }
    if (found == kNone) {
      out_.push_back(ColoredBeat{beat, {head_index}, depth});
      file(out_.size() - 1);
      return;
    }
    ColoredBeat& hit = out_[found];
    if (std::find(hit.tree_indices.begin(), hit.tree_indices.end(), head_index) == hit.tree_indices.end()) {
      hit.tree_indices.push_back(head_index);
    }
    hit.min_depth = std::min(hit.min_depth, depth);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr double kBucketsPerBeat = 0.5 / static_cast<double>(kHitMergeToleranceBeats);

  static std::int64_t bucket_of(float beat) {
    // Saturated or NaN buckets only gather values that cannot merge with
    // anything but themselves, so correctness does not depend on them.
    return core::sat_cast<std::int64_t>(std::floor(static_cast<double>(beat) * kBucketsPerBeat));
  }

  // Entries are filed in list order and appended at the chain's tail, so
  // every chain ascends.
  void file(std::size_t entry) {
    next_.push_back(kNone);
    const auto [it, inserted] = buckets_.try_emplace(bucket_of(out_[entry].beat), entry, entry);
    if (!inserted) {
      next_[it->second.second] = entry;
      it->second.second = entry;
    }
  }

  std::vector<ColoredBeat>& out_;
  // bucket → (first, last) entry of its chain
  std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> buckets_;
  std::vector<std::size_t> next_;  // entry → next newer entry in its bucket
};

// [SECTION] tree walk and public operations -----------------------------------

struct WalkContext {
  float length_beats;
  std::size_t head_index;
  HitMerger& merger;
};

void walk(const RhythmNode& node, std::int64_t start_num, std::int64_t span_num, std::int64_t den,
          std::uint32_t depth, WalkContext& ctx) {
  if (node.divisions == 0) return;
  const std::int64_t divisions = node.divisions;
  std::int64_t step_den = 0;
  std::int64_t base = 0;
  // Beyond 64 bits the boundaries would no longer be exact: stop here.
  if (__builtin_mul_overflow(den, divisions, &step_den)) return;
  if (__builtin_mul_overflow(start_num, divisions, &base)) return;
  const std::uint32_t child_depth = depth == UINT32_MAX ? depth : depth + 1;
  for (std::int64_t i = 0; i <= divisions; ++i) {
    std::int64_t offset = 0;
    std::int64_t num = 0;
    if (__builtin_mul_overflow(i, span_num, &offset) || __builtin_add_overflow(base, offset, &num)) return;
    ctx.merger.record(beat_of(num, step_den, ctx.length_beats), ctx.head_index, depth);
    if (i < divisions) {
      for (const RhythmNode& child : node.children) walk(child, num, span_num, step_den, child_depth, ctx);
    }
  }
}

bool less_by_beat(const ColoredBeat& a, const ColoredBeat& b) { return core::FloatTotalLess{}(a.beat, b.beat); }

}  // namespace

void collect_colored_positions(const RhythmNode& node, BeatFraction start, BeatFraction span,
                               float length_beats, std::uint32_t depth, std::size_t head_index,
                               std::vector<ColoredBeat>& out) {
  if (!std::isfinite(length_beats)) return;
  // Bring start and span over one denominator.
  const std::int64_t sd = start.denominator();
  const std::int64_t pd = span.denominator();
  const std::int64_t g = std::gcd(sd, pd);
  std::int64_t den = 0;
  std::int64_t start_num = 0;
  std::int64_t span_num = 0;
  if (__builtin_mul_overflow(sd / g, pd, &den)) return;
  if (__builtin_mul_overflow(start.numerator(), den / sd, &start_num)) return;
  if (__builtin_mul_overflow(span.numerator(), den / pd, &span_num)) return;
  HitMerger merger(out);
  WalkContext ctx{length_beats, head_index, merger};
  walk(node, start_num, span_num, den, depth, ctx);
}

std::vector<ColoredBeat> generate_colored_positions_from_heads(const std::vector<RhythmNode>& heads,
                                                               float length_beats) {
  std::vector<ColoredBeat> out;
  if (!std::isfinite(length_beats)) return out;
  HitMerger merger(out);
  for (std::size_t k = 0; k < heads.size(); ++k) {
    WalkContext ctx{length_beats, k, merger};
    walk(heads[k], 0, 1, 1, 0, ctx);
  }
  std::stable_sort(out.begin(), out.end(), less_by_beat);
  // Guard: drop anything within the tolerance of the last entry kept.
  std::vector<ColoredBeat> kept;
  kept.reserve(out.size());
  for (ColoredBeat& entry : out) {
    if (!kept.empty() && within_tolerance(entry.beat, kept.back().beat)) continue;
    kept.push_back(std::move(entry));
  }
  return kept;
}

// [SECTION] JSON --------------------------------------------------------------

core::Json to_json_value(const RhythmNode& node) {
  return core::RecordWriter()
      .field("divisions", node.divisions)
      .field("sample_id", node.sample_id)
      .field("volume", node.volume)
      .field("pan", node.pan)
      .field("children", node.children)
      .take();
}

void from_json_value(const core::Json& value, RhythmNode& node) {
  static constexpr std::array<std::string_view, 5> kFields{"divisions", "sample_id", "volume", "pan",
                                                           "children"};
  core::RecordReader r(value, "RhythmNode", kFields);
  RhythmNode read;
  read.divisions = r.required<std::uint32_t>("divisions");
  read.sample_id = r.optional<std::size_t>("sample_id");
  read.volume = r.required<float>("volume");
  read.pan = r.required<float>("pan");
  read.children = r.required<std::vector<RhythmNode>>("children");
  node = std::move(read);
}

}  // namespace quorindel::model
