// Rhythm trees: hit positions, the 1e-4 merge, exactness limits, JSON form.
#include "model/rhythm_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

RhythmNode node(std::uint32_t divisions, std::vector<RhythmNode> children = {}) {
  RhythmNode n;
  n.divisions = divisions;
  n.children = std::move(children);
  return n;
}

struct Hit {
  float beat;
  std::vector<std::size_t> heads;
  std::uint32_t depth;
};

std::vector<ColoredBeat> expected(std::initializer_list<Hit> hits) {
  std::vector<ColoredBeat> out;
  for (const Hit& h : hits) out.push_back(ColoredBeat{h.beat, h.heads, h.depth});
  return out;
}

// Text for failure messages only. std::to_string prints six decimals, so two beats that differ by
// less than that can look equal here and still fail the comparison.
std::string show(const std::vector<ColoredBeat>& list) {
  std::string s;
  for (const ColoredBeat& b : list) {
    s += std::to_string(b.beat) + " [";
    for (std::size_t i : b.tree_indices) s += std::to_string(i) + ",";
    s += "] d" + std::to_string(b.min_depth) + "\n";
  }
  return s;
}

struct PositionCase {
  const char* name;
  std::vector<RhythmNode> heads;
  float length;
  std::vector<ColoredBeat> hits;
};

TEST(RhythmPositions, WorkedExamples) {
  // A node with n divisions marks n + 1 boundaries, both ends included. Over 4 beats, heads of 4
  // and 3 give 0, 1, 2, 3, 4 and 0, 4/3, 8/3, 4; they meet at 0 and 4, which carry both indices.
  // In node(2, {node(3)}) over 1 beat, the child fills slot 0 with 0, 1/6, 1/3 and 1/2 at depth 1
  // before the root reaches 1/2, whose boundary then lowers that entry to depth 0. Children
  // overlaid in one slot share their head's index.
  const PositionCase cases[] = {
      {"one division", {node(1)}, 4.0f, expected({{0.0f, {0}, 0}, {4.0f, {0}, 0}})},
      {"4 and 3 as two heads",
       {node(4), node(3)},
       4.0f,
       expected({{0.0f, {0, 1}, 0},
                 {1.0f, {0}, 0},
                 {1.3333334f, {1}, 0},
                 {2.0f, {0}, 0},
                 {2.6666667f, {1}, 0},
                 {3.0f, {0}, 0},
                 {4.0f, {0, 1}, 0}})},
      {"child reaches the half first, the head lowers its depth",
       {node(2, {node(3)})},
       1.0f,
       expected({{0.0f, {0}, 0},
                 {0.16666667f, {0}, 1},
                 {0.33333334f, {0}, 1},
                 {0.5f, {0}, 0},
                 {0.6666667f, {0}, 1},
                 {0.8333333f, {0}, 1},
                 {1.0f, {0}, 0}})},
      {"4 and 3 overlaid in one slot",
       {node(1, {node(4), node(3)})},
       4.0f,
       expected({{0.0f, {0}, 0},
                 {1.0f, {0}, 1},
                 {1.3333334f, {0}, 1},
                 {2.0f, {0}, 1},
                 {2.6666667f, {0}, 1},
                 {3.0f, {0}, 1},
                 {4.0f, {0}, 0}})},
      {"a silent root hides its children and its index",
       {node(0, {node(4)}), node(2)},
       2.0f,
       expected({{0.0f, {1}, 0}, {1.0f, {1}, 0}, {2.0f, {1}, 0}})},
      {"no heads", {}, 4.0f, {}},
      {"shared boundary carries both heads in order",
       {node(4), node(2)},
       1.0f,
       expected({{0.0f, {0, 1}, 0}, {0.25f, {0}, 0}, {0.5f, {0, 1}, 0}, {0.75f, {0}, 0}, {1.0f, {0, 1}, 0}})},
      {"later heads come after earlier ones in the index list",
       {node(3), node(2, {node(3)})},
       3.0f,
       expected({{0.0f, {0, 1}, 0},
                 {0.5f, {1}, 1},
                 {1.0f, {0, 1}, 0},
                 {1.5f, {1}, 0},
                 {2.0f, {0, 1}, 0},
                 {2.5f, {1}, 1},
                 {3.0f, {0, 1}, 0}})},
  };
  for (const PositionCase& c : cases) {
    const auto got = generate_colored_positions_from_heads(c.heads, c.length);
    EXPECT_EQ(got, c.hits) << c.name << "\n" << show(got);
  }
}

TEST(RhythmPositions, NearbyBoundariesJoinTheFirstEntryRecorded) {
  // 1/3 is recorded first; 3333/10000 and 3334/10000 lie within 1e-4 of it
  // (though exactly 1e-4 apart from each other) and both join it.
  const auto got = generate_colored_positions_from_heads({node(3), node(10000)}, 1.0f);
  // 0.33325 lies between 3332/10000 and 3333/10000, so the search skips the last separate entry
  // before the joined one.
  const auto third = std::find_if(got.begin(), got.end(), [](const ColoredBeat& b) { return b.beat > 0.33325f; });
  ASSERT_NE(third, got.end());
  EXPECT_EQ(third->beat, 1.0f / 3.0f);
  EXPECT_EQ(third->tree_indices, (std::vector<std::size_t>{0, 1}));
  EXPECT_GT(std::next(third)->beat, 0.3334f);
  // Neighbours among the 10000 divisions are 1e-4 apart on paper, and rounding to float leaves
  // some pairs slightly closer; none of those may stay separate.
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GE(std::fabs(got[i].beat - got[i - 1].beat), 1e-4f);
}

TEST(RhythmPositions, LengthThatIsNotFiniteGivesNothing) {
  // Boundary 0 times an infinite length is NaN, which has no place in a sorted list and is never
  // within tolerance of anything. Both entry points therefore have to stop before recording.
  for (float length : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_TRUE(generate_colored_positions_from_heads({node(4)}, length).empty());
    std::vector<ColoredBeat> out;
    collect_colored_positions(node(4), BeatFraction(0), BeatFraction(1), length, 0, 0, out);
    EXPECT_TRUE(out.empty());
  }
}

TEST(RhythmPositions, NodeBeyondSixtyFourBitDenominatorsIsNotDescended) {
  // A span of 1/2^61 over 2^62 beats: the 2-division node's slots are 1/2^62
  // (beats 0, 1, 2); its 4-division child would need 2^64 and stays silent.
  const float length = std::ldexp(1.0f, 62);
  std::vector<ColoredBeat> out;
  collect_colored_positions(node(2, {node(4)}), BeatFraction(0), BeatFraction(1, std::int64_t{1} << 61), length, 0,
                            0, out);
  EXPECT_EQ(out, expected({{0.0f, {0}, 0}, {1.0f, {0}, 0}, {2.0f, {0}, 0}}));

  // Start and span whose common denominator does not fit: nothing.
  out.clear();
  // 1/3 and 1/2^62 need the common denominator 3 * 2^62, which is past the signed 64-bit limit of
  // 2^63 - 1.
  collect_colored_positions(node(2), BeatFraction(1, 3), BeatFraction(1, std::int64_t{1} << 62), 1.0f, 0, 0, out);
  EXPECT_TRUE(out.empty());
}

// A hostile tree costs at most the budget: refused whole before any walking,
// while a tree just inside the budget is walked in full.
TEST(RhythmPositions, WorkBudget) {
  // Visits are n + 1 boundaries plus n times the visits of the children: 5 + 4 * 4 = 21. A silent
  // node counts 0 whatever hangs below it.
  EXPECT_EQ(rhythm_visit_count(node(4, {node(3)})), 21u);
  EXPECT_EQ(rhythm_visit_count(node(0, {node(3000)})), 0u);
  const RhythmNode hostile = node(3000, {node(3000)});  // 9,006,001 visits
  EXPECT_EQ(rhythm_visit_count(hostile), kMaxRhythmVisits + 1);
  // Deeper still: the count saturates instead of overflowing.
  EXPECT_EQ(rhythm_visit_count(node(4000000000u, {node(4000000000u, {node(4000000000u)})})), kMaxRhythmVisits + 1);
  EXPECT_TRUE(generate_colored_positions_from_heads({hostile}, 4.0f).empty());
  std::vector<ColoredBeat> out = expected({{1.0f, {0}, 0}});
  collect_colored_positions(hostile, BeatFraction(0), BeatFraction(1), 4.0f, 0, 1, out);
  EXPECT_EQ(out, expected({{1.0f, {0}, 0}}));  // the list is left as it was

  // Heads add up: four heads of 1,050,625 visits each exceed the budget.
  // (Walking one such head takes seconds unoptimised: only its count is checked.)
  const RhythmNode big = node(1024, {node(1024)});
  // 1025 * 1025 is 1,050,625, and four such heads make 4,202,500.
  EXPECT_EQ(rhythm_visit_count(big), 1050625u);
  // The walk takes 101 + 100 * 101 = 10,201 visits but gives 10,001 entries, since boundaries
  // shared by neighbouring slots and by parent and child merge into one.
  EXPECT_EQ(generate_colored_positions_from_heads({node(100, {node(100)})}, 10000.0f).size(), 10001u);
  EXPECT_TRUE(generate_colored_positions_from_heads({big, big, big, big}, 1.0f).empty());
}

TEST(RhythmPositions, CollectMergesIntoAnExistingList) {
  // The entry already in the list keeps its own beat: 2 is only 5e-5 away, so it adds index 1
  // after 3 and lowers the depth from 2 to 1.
  std::vector<ColoredBeat> out = expected({{2.00005f, {3}, 2}});
  collect_colored_positions(node(2), BeatFraction(1, 2), BeatFraction(1, 2), 4.0f, 1, 1, out);
  // Boundaries 1/2, 3/4, 1 of the whole length → 2, 3, 4 beats; 2 joins 2.00005.
  EXPECT_EQ(out, expected({{2.00005f, {3, 1}, 1}, {3.0f, {1}, 1}, {4.0f, {1}, 1}}));
}

// The merge exactly as described: exact rationals, a scan from the first
// entry, a stable sort and the guard pass. The fast merge must match it bit
// for bit.
void reference_collect(const RhythmNode& n, BeatFraction start, BeatFraction span, float length, std::uint32_t depth,
                       std::size_t head, std::vector<ColoredBeat>& out) {
  // Returning before the loop also drops the children, which is how a silent node hides its whole
  // subtree.
  if (n.divisions == 0) return;
  const BeatFraction step = span / static_cast<std::int64_t>(n.divisions);
  // The end boundary is included. A child's last boundary falls on its parent's next one, and the
  // merge below joins the two.
  for (std::uint32_t i = 0; i <= n.divisions; ++i) {
    const BeatFraction pos = start + step * static_cast<std::int64_t>(i);
    // Numerator and denominator are rounded to float first, then their quotient, then the product
    // with length. Another order could change the last bit and break the exact comparison with the
    // tested function.
    const float beat =
        static_cast<float>(pos.numerator()) / static_cast<float>(pos.denominator()) * length;
    bool merged = false;
    for (ColoredBeat& e : out) {
      // Strictly less than, and the first entry in recording order wins, even if a later one is
      // nearer. That entry keeps its beat, so the result depends on the order of the walk.
      if (std::fabs(e.beat - beat) < 1e-4f) {
        // A head is listed once per entry, though several of its nodes may hit the same beat.
        if (std::find(e.tree_indices.begin(), e.tree_indices.end(), head) == e.tree_indices.end())
          e.tree_indices.push_back(head);
        e.min_depth = std::min(e.min_depth, depth);
        merged = true;
        break;
      }
    }
    if (!merged) out.push_back(ColoredBeat{beat, {head}, depth});
    // The last boundary opens no slot, so children run only from the earlier ones, with the slot's
    // start and width as their own start and span. They are walked before the parent's next
    // boundary, an order that decides which beat is recorded first.
    if (i < n.divisions)
      for (const RhythmNode& c : n.children) reference_collect(c, pos, step, length, depth + 1, head, out);
  }
}

std::vector<ColoredBeat> reference_generate(const std::vector<RhythmNode>& heads, float length) {
  std::vector<ColoredBeat> out;
  for (std::size_t k = 0; k < heads.size(); ++k)
    reference_collect(heads[k], BeatFraction(0), BeatFraction(1), length, 0, k, out);
  // Sorting waits until the last head is done, because sorting earlier could change which entry
  // the scan meets first.
  std::stable_sort(out.begin(), out.end(), [](const ColoredBeat& a, const ColoredBeat& b) { return a.beat < b.beat; });
  std::vector<ColoredBeat> kept;
  for (ColoredBeat& e : out)
    if (kept.empty() || !(std::fabs(e.beat - kept.back().beat) < 1e-4f)) kept.push_back(std::move(e));
  return kept;
}

// Divisions run from 0 to 9, so silent nodes can occur. With depth 3 a tree has at most 61,750
// visits: 10 for a leaf, then 190, 3,430 and 61,750 going up. Size matters because the reference
// has no budget, so a tree refused by the tested function would show up as a mismatch.
RhythmNode random_tree(std::mt19937& rng, int depth) {
  RhythmNode n = node(std::uniform_int_distribution<std::uint32_t>(0, 9)(rng));
  if (depth > 0) {
    const int children = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int c = 0; c < children; ++c) n.children.push_back(random_tree(rng, depth - 1));
  }
  return n;
}

TEST(RhythmPositions, MatchesTheLinearScanOnRandomTrees) {
  // A fixed seed repeats the same trees on one standard library; the distributions may map the
  // numbers differently on another.
  std::mt19937 rng(20240611);
  // Short lengths crowd many boundaries within the tolerance of each other.
  const float lengths[] = {4.0f, 7.3f, 0.013f, 0.0021f, 1e6f, -3.0f};
  for (int round = 0; round < 60; ++round) {
    std::vector<RhythmNode> heads;
    const int count = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int h = 0; h < count; ++h) heads.push_back(random_tree(rng, 3));
    // The same heads are tried at each length. At 0.0021 beats the whole span is only about 21
    // tolerances wide, so many boundaries merge; at -3 the beats are recorded downward from 0 and
    // the sort must turn them round.
    for (float length : lengths) {
      const auto got = generate_colored_positions_from_heads(heads, length);
      const auto want = reference_generate(heads, length);
      ASSERT_EQ(got, want) << "round " << round << " length " << length;
    }
  }
}

TEST(RhythmPositions, LargeDenominatorsAreReducedBeforeConversion) {
  // Spans whose denominators pass 2^24: the float conversion must see the
  // fraction in lowest terms, as exact rational arithmetic leaves it.
  const std::int64_t p = 16777259;  // prime, above 2^24
  // A float holds all whole numbers exactly only up to 2^24, so reduced and unreduced forms of one
  // fraction can round differently. In the first case the step is 1/(3p) and the start 37035/(3p),
  // which must be converted as 12345/p. The last case has small denominators but starts below
  // zero.
  const struct {
    BeatFraction start, span;
    RhythmNode tree;
  } cases[] = {
      {BeatFraction(12345, p), BeatFraction(1, p), node(3, {node(2)})},
      {BeatFraction(1, 3), BeatFraction(2, 3 * p), node(6, {node(5)})},
      {BeatFraction(-7, 11), BeatFraction(5, 9), node(4, {node(7)})},
  };
  for (const auto& c : cases) {
    for (float length : {7.0f, 1e6f}) {
      std::vector<ColoredBeat> got;
      std::vector<ColoredBeat> want;
      collect_colored_positions(c.tree, c.start, c.span, length, 0, 0, got);
      reference_collect(c.tree, c.start, c.span, length, 0, 0, want);
      EXPECT_EQ(got, want) << c.start << " + " << c.span << " over " << length;
    }
  }
}

TEST(RhythmPositions, MatchesTheLinearScanWithManyHeads) {
  // Past 64 heads the index lists are kept differently; the result must not change.
  std::mt19937 rng(7);
  std::vector<RhythmNode> heads;
  for (int h = 0; h < 70; ++h) heads.push_back(random_tree(rng, 1));
  for (float length : {4.0f, 0.004f}) {
    ASSERT_EQ(generate_colored_positions_from_heads(heads, length), reference_generate(heads, length)) << length;
  }
  // Incoming index lists need not be sorted, and their order is kept. Head 3 is appended at beat
  // 0, finds itself already listed at 1 and only lowers the depth there to 1, then opens beat 2.
  // Head 66 joins 0 and 2 and lowers the depth of 2 to 0.
  std::vector<ColoredBeat> out = expected({{0.0f, {70}, 0}, {1.0f, {65, 3}, 2}});
  collect_colored_positions(node(2), BeatFraction(0), BeatFraction(1), 2.0f, 1, 3, out);
  collect_colored_positions(node(1), BeatFraction(0), BeatFraction(1), 2.0f, 0, 66, out);
  EXPECT_EQ(out, expected({{0.0f, {70, 3, 66}, 0}, {1.0f, {65, 3}, 1}, {2.0f, {3, 66}, 0}}));
}

TEST(RhythmNodeJson, WritesAllFiveKeys) {
  RhythmNode n = node(3, {node(2)});
  n.sample_id = 7;
  n.volume = 0.3f;
  EXPECT_EQ(core::write_json(n).dump(),
            R"({"children":[{"children":[],"divisions":2,"pan":0.0,"sample_id":null,"volume":1.0}],)"
            R"("divisions":3,"pan":0.0,"sample_id":7,"volume":0.30000001192092896})");
}

TEST(RhythmNodeJson, RoundTripsNestedTrees) {
  RhythmNode n = node(5, {node(3, {node(0)}), node(7)});
  // Sample 0 is a real value and must not come back as no sample.
  n.children[0].sample_id = 0;
  n.children[1].pan = -0.25f;
  n.volume = 0.63f;
  const auto back = core::parse_json_as<RhythmNode>(core::write_json(n).dump());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, n);
}

TEST(RhythmNodeJson, AcceptedForms) {
  struct Accepted {
    const char* text;
    RhythmNode node;
  };
  RhythmNode with_sample = node(4);
  with_sample.sample_id = 2;
  with_sample.volume = 0.5f;
  // Positions stand for divisions, sample_id, volume, pan and children. In an object, a missing
  // sample_id and a null one mean the same. A node written as an object may hold children in the
  // positional form.
  const Accepted cases[] = {
      {R"({"divisions": 4, "volume": 1, "pan": 0, "children": []})", node(4)},
      {R"({"children": [], "pan": 0.0, "volume": 1.0, "divisions": 4, "sample_id": null, "x": 1})", node(4)},
      {R"([4, 2, 0.5, 0, []])", with_sample},
      {R"({"divisions": 1, "volume": 1, "pan": 0, "children": [[2, null, 1, 0, []]]})", node(1, {node(2)})},
  };
  for (const Accepted& c : cases) {
    const auto got = core::parse_json_as<RhythmNode>(c.text);
    ASSERT_TRUE(got.ok()) << c.text << " -> " << got.error();
    EXPECT_EQ(*got, c.node) << c.text;
  }
}

TEST(RhythmNodeJson, Refusals) {
  struct Refusal {
    const char* text;
    const char* message_part;
  };
  // The 1024 limit applies on reading, to nested nodes as well; trees built in code, such as
  // node(3000) above, can exceed it. A null is refused for volume though sample_id accepts one,
  // and the positional form needs exactly five entries.
  const Refusal cases[] = {
      {R"({"volume": 1, "pan": 0, "children": []})", "missing field `divisions`"},
      {R"({"divisions": 4, "volume": 1, "pan": 0})", "missing field `children`"},
      {R"({"divisions": 4, "volume": "loud", "pan": 0, "children": []})", "invalid type: string \"loud\""},
      {R"({"divisions": 4.5, "volume": 1, "pan": 0, "children": []})", "expected u32"},
      {R"({"divisions": -1, "volume": 1, "pan": 0, "children": []})", "expected u32"},
      {R"({"divisions": 4, "divisions": 5, "volume": 1, "pan": 0, "children": []})", "duplicate field `divisions`"},
      {R"([4, null, 1, 0])", "invalid length 4"},
      {R"([4, null, 1, 0, [], 9])", "invalid length 6"},
      {R"({"divisions": 1, "volume": 1, "pan": 0, "children": [{"divisions": 2}]})", "missing field `volume`"},
      {R"({"divisions": 1, "volume": null, "pan": 0, "children": []})", "invalid type: null"},
      {R"("node")", "invalid type"},
      {R"({"divisions": 1025, "volume": 1, "pan": 0, "children": []})",
       "invalid value: integer `1025`, expected at most 1024 divisions (in `RhythmNode.divisions`)"},
      {R"({"divisions": 2, "volume": 1, "pan": 0, "children": [[3000, null, 1, 0, []]]})",
       "expected at most 1024 divisions"},
  };
  for (const Refusal& c : cases) {
    const auto got = core::parse_json_as<RhythmNode>(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_NE(got.error().find(c.message_part), std::string::npos) << c.text << " -> " << got.error();
  }
}

}  // namespace
}  // namespace quorindel::model
