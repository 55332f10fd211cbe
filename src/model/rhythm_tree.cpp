// [SECTION] exact slot positions
// [SECTION] merging hits within the tolerance
// [SECTION] tree walk and public operations
// [SECTION] JSON

#include "model/rhythm_tree.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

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
// within the tolerance, which is quadratic. The same answer comes from filing
// every entry in a bucket of twice the tolerance: an entry within the
// tolerance of a beat lies in the beat's own bucket or in the neighbour on the
// side of the bucket the beat is nearer to, and among the entries found there
// the lowest list index is the one the scan would have found.

bool within_tolerance(float a, float b) { return std::fabs(a - b) < kHitMergeToleranceBeats; }

// Open-addressing map from bucket number to the chain of entries filed there.
// Runs of 16 neighbouring buckets share consecutive slots: a tree walk visits
// beats in ascending runs, so its look-ups stay within a few cache lines.
class BucketTable {
 public:
  struct Chain {
    std::int64_t bucket = 0;
    std::uint32_t first = kFree;  // kFree marks a free slot
    std::uint32_t last = kFree;
  };
  static constexpr std::uint32_t kFree = UINT32_MAX;

  explicit BucketTable(std::size_t expected) {
    std::size_t capacity = 64;
    while (capacity < expected * 2) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }

  const Chain* find(std::int64_t bucket) const {
    for (std::size_t i = home(bucket);; i = (i + 1) & mask()) {
      const Chain& c = slots_[i];
      if (c.first == kFree) return nullptr;
      if (c.bucket == bucket) return &c;
    }
  }

  // The chain of `bucket`, created empty (first == kFree) when missing.
  Chain& find_or_add(std::int64_t bucket) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = home(bucket);; i = (i + 1) & mask()) {
      Chain& c = slots_[i];
      if (c.first == kFree) {
        ++used_;
        c.bucket = bucket;
        return c;
      }
      if (c.bucket == bucket) return c;
    }
  }

 private:
  std::size_t mask() const { return mask_; }
  std::size_t home(std::int64_t bucket) const {
    const auto b = static_cast<std::uint64_t>(bucket);
    const std::uint64_t run = ((b >> 4) * 0x9E3779B97F4A7C15ULL) >> 24;
    return static_cast<std::size_t>((run << 4) | (b & 15)) & mask();
  }
  void grow() {
    std::vector<Chain> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (const Chain& c : old) {
      if (c.first == kFree) continue;
      Chain& moved = find_or_add(c.bucket);
      moved.first = c.first;
      moved.last = c.last;
    }
  }

  std::vector<Chain> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// Merges hits into `out`. Beats, depths and the heads below 64 (as bits) live
// in a compact side table during the walk; finish() writes the depths and the
// pending head indices into `out`. Heads are walked in ascending order, so the
// pending bits, appended in ascending order, keep every index list ascending.
class HitMerger {
 public:
  explicit HitMerger(std::vector<ColoredBeat>& out) : out_(out), buckets_(out.size()), separated_(out.empty()) {
    if (out_.size() >= kNone) throw std::length_error("too many hit positions");
    entries_.reserve(out_.size());
    for (const ColoredBeat& e : out_) {
      std::uint64_t heads = 0;
      for (std::size_t h : e.tree_indices) heads |= head_bit(h);
      add_entry(e.beat, e.min_depth, heads, 0);
    }
  }

  void record(float beat, std::size_t head_index, std::uint32_t depth) {
    const double position = bucket_position(beat);
    const std::int64_t bucket = bucket_of(position);
    std::uint32_t found = search(bucket, beat, kNone);
    // In a list whose entries are all at least the tolerance apart, an entry
    // equal to the beat is the only one within the tolerance: the common case.
    const bool settled = separated_ && found != kNone && entries_[found].beat == beat;
    if (!settled) {
      // Where in its bucket the beat lies; a margin covers rounding. Beyond
      // 2^53 every position is whole and only the bucket itself is searched.
      const double within = position - static_cast<double>(bucket);
      if (within < 0.51 && bucket > std::numeric_limits<std::int64_t>::min()) found = search(bucket - 1, beat, found);
      if (within > 0.49 && bucket < std::numeric_limits<std::int64_t>::max()) found = search(bucket + 1, beat, found);
    }
    if (found == kNone) {
      if (out_.size() + 1 >= kNone) throw std::length_error("too many hit positions");
      const std::uint64_t bit = head_bit(head_index);
      out_.push_back(ColoredBeat{beat, {}, depth});
      if (bit == 0) out_.back().tree_indices.push_back(head_index);
      add_entry(beat, depth, bit, bit);
    } else {
      merge(found, head_index, depth);
    }
  }

  // Adds a hit of `head_index` at `depth` to entry `found`.
  void merge(std::uint32_t found, std::size_t head_index, std::uint32_t depth) {
    Entry& entry = entries_[found];
    const std::uint64_t bit = head_bit(head_index);
    if (bit == 0) {
      flush_pending(found);
      std::vector<std::size_t>& indices = out_[found].tree_indices;
      if (std::find(indices.begin(), indices.end(), head_index) == indices.end()) indices.push_back(head_index);
    } else if ((entry.heads & bit) == 0) {
      entry.heads |= bit;
      entry.pending |= bit;
    }
    entry.min_depth = std::min(entry.min_depth, depth);
  }

  // Writes what the side table holds into `out`; call once after the walk.
  void finish() {
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      flush_pending(i);
      out_[i].min_depth = entries_[i].min_depth;
    }
  }

 private:
  static constexpr std::uint32_t kNone = BucketTable::kFree;
  static constexpr double kBucketsPerBeat = 0.5 / static_cast<double>(kHitMergeToleranceBeats);

  struct Entry {
    float beat;
    std::uint32_t min_depth;
    std::uint64_t heads;    // bit h: head h < 64 hits this entry
    std::uint64_t pending;  // bit h: ... and is not yet in tree_indices
    std::uint32_t next;     // next newer entry in the same bucket
  };

  static std::uint64_t head_bit(std::size_t head) { return head < 64 ? std::uint64_t{1} << head : 0; }
  static double bucket_position(float beat) { return static_cast<double>(beat) * kBucketsPerBeat; }

  // Saturated or NaN buckets only gather values that cannot merge with
  // anything but themselves, so correctness does not depend on them.
  static std::int64_t bucket_of(double position) {
    const auto truncated = core::sat_cast<std::int64_t>(position);
    const bool round_down = truncated > std::numeric_limits<std::int64_t>::min() &&
                            static_cast<double>(truncated) > position;
    return round_down ? truncated - 1 : truncated;  // floor
  }

  // The lowest entry index below `best` within the tolerance in one bucket.
  // Chains ascend, so the first match of a chain is its lowest index.
  std::uint32_t search(std::int64_t bucket, float beat, std::uint32_t best) const {
    const BucketTable::Chain* chain = buckets_.find(bucket);
    if (chain == nullptr) return best;
    for (std::uint32_t e = chain->first; e != kNone && e < best; e = entries_[e].next) {
      if (within_tolerance(entries_[e].beat, beat)) return e;
    }
    return best;
  }

  void flush_pending(std::uint32_t index) {
    std::uint64_t pending = entries_[index].pending;
    if (pending == 0) return;
    entries_[index].pending = 0;
    std::vector<std::size_t>& indices = out_[index].tree_indices;
    indices.reserve(indices.size() + static_cast<std::size_t>(__builtin_popcountll(pending)));
    for (; pending != 0; pending &= pending - 1) {
      indices.push_back(static_cast<std::size_t>(__builtin_ctzll(pending)));
    }
  }

  // Entries are filed in list order and appended at their chain's tail.
  void add_entry(float beat, std::uint32_t min_depth, std::uint64_t heads, std::uint64_t pending) {
    const auto index = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(Entry{beat, min_depth, heads, pending, kNone});
    BucketTable::Chain& chain = buckets_.find_or_add(bucket_of(bucket_position(beat)));
    if (chain.first == kNone) {
      chain.first = index;
    } else {
      entries_[chain.last].next = index;
    }
    chain.last = index;
  }

  std::vector<ColoredBeat>& out_;
  BucketTable buckets_;
  std::vector<Entry> entries_;  // mirrors out_
  // Started empty, so every entry is at least the tolerance from every other
  // (an entry is only added when none lies within the tolerance).
  bool separated_;
};

// [SECTION] tree walk and public operations -----------------------------------

struct WalkContext {
  float length_beats;
  std::size_t head_index;
  HitMerger& merger;
};

// `is_child`: the node's first boundary is the slot start its parent (or an
// earlier ancestor) recorded just before, for the same head at a smaller
// depth. Recording it again would find that same entry — only entries with
// higher list indices were added since — and change nothing, so it is skipped.
void walk(const RhythmNode& node, std::int64_t start_num, std::int64_t span_num, std::int64_t den,
          std::uint32_t depth, bool is_child, WalkContext& ctx) {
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
    if (i != 0 || !is_child) ctx.merger.record(beat_of(num, step_den, ctx.length_beats), ctx.head_index, depth);
    if (i < divisions) {
      for (const RhythmNode& child : node.children) walk(child, num, span_num, step_den, child_depth, true, ctx);
    }
  }
}

constexpr std::uint64_t kOverBudget = kMaxRhythmVisits + 1;

std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) noexcept { return std::min(a + b, kOverBudget); }
std::uint64_t mul_capped(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t p = 0;
  return __builtin_mul_overflow(a, b, &p) ? kOverBudget : std::min(p, kOverBudget);
}

// An unsigned key ordered as core::FloatTotalLess orders beats: −0 and +0
// share a key, every NaN shares the largest.
std::uint32_t sort_key(float beat) {
  if (std::isnan(beat)) return UINT32_MAX;
  if (beat == 0.0f) beat = 0.0f;
  const auto bits = std::bit_cast<std::uint32_t>(beat);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

}  // namespace

std::uint64_t rhythm_visit_count(const RhythmNode& node) noexcept {
  if (node.divisions == 0) return 0;
  std::uint64_t below = 0;
  for (const RhythmNode& child : node.children) {
    below = add_capped(below, rhythm_visit_count(child));
    if (below == kOverBudget) break;
  }
  return add_capped(std::uint64_t{node.divisions} + 1, mul_capped(node.divisions, below));
}

void collect_colored_positions(const RhythmNode& node, BeatFraction start, BeatFraction span,
                               float length_beats, std::uint32_t depth, std::size_t head_index,
                               std::vector<ColoredBeat>& out) {
  if (!std::isfinite(length_beats)) return;
  if (rhythm_visit_count(node) > kMaxRhythmVisits) return;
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
  walk(node, start_num, span_num, den, depth, false, ctx);
  merger.finish();
}

std::vector<ColoredBeat> generate_colored_positions_from_heads(const std::vector<RhythmNode>& heads,
                                                               float length_beats) {
  std::vector<ColoredBeat> out;
  if (!std::isfinite(length_beats)) return out;
  std::uint64_t visits = 0;
  for (const RhythmNode& head : heads) {
    visits = add_capped(visits, rhythm_visit_count(head));
    if (visits > kMaxRhythmVisits) return out;
  }
  HitMerger merger(out);
  for (std::size_t k = 0; k < heads.size(); ++k) {
    WalkContext ctx{length_beats, k, merger};
    walk(heads[k], 0, 1, 1, 0, false, ctx);
  }
  merger.finish();
  // Stable sort by beat: sort (beat key, list index) pairs packed in 64 bits,
  // then move each entry once.
  std::vector<std::uint64_t> order;
  order.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) order.push_back(std::uint64_t{sort_key(out[i].beat)} << 32 | i);
  std::sort(order.begin(), order.end());
  // Guard: drop anything within the tolerance of the last entry kept.
  std::vector<ColoredBeat> kept;
  kept.reserve(out.size());
  for (const std::uint64_t packed : order) {
    ColoredBeat& entry = out[packed & 0xFFFFFFFFu];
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
  if (read.divisions > kMaxRhythmDivisions) {
    throw core::JsonError(fmt::format("invalid value: {}, expected at most {} divisions (in `RhythmNode.divisions`)",
                                      core::describe_json(*r.find("divisions")), kMaxRhythmDivisions));
  }
  read.sample_id = r.optional<std::size_t>("sample_id");
  read.volume = r.required<float>("volume");
  read.pan = r.required<float>("pan");
  read.children = r.required<std::vector<RhythmNode>>("children");
  node = std::move(read);
}

}  // namespace quorindel::model
