// Rhythm-tree tools: clipboard, built-in presets, seeded randomizer.
#include "model/tree_tools.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quorindel::model {
namespace {

// Builds small rhythm trees and compares them whole with what the clipboard, the presets and the
// randomizer give back. node() sets divisions, volume and children only, so sample and pan keep
// their defaults unless a test assigns them afterwards. The clipboard holds one copied tree that
// can be pasted repeatedly. The presets also serve as input, to the position generator and to the
// randomizer, which rewrites a tree in place from a seed and a depth.
RhythmNode node(std::uint32_t divisions, float volume = 1.0f, std::vector<RhythmNode> children = {}) {
  RhythmNode n;
  n.divisions = divisions;
  n.volume = volume;
  n.children = std::move(children);
  return n;
}

TEST(TreeClipboard, EmptyPasteLeavesTargetAlone) {
  const TreeClipboard clip;
  RhythmNode target = node(5, 0.5f, {node(2)});
  const RhythmNode before = target;
  EXPECT_TRUE(clip.is_empty());
  EXPECT_FALSE(clip.paste_into(target));
  EXPECT_EQ(target, before);
}

TEST(TreeClipboard, CopiesAreIndependentAndPasteReplacesEverything) {
  RhythmNode source = node(3, 0.7f, {node(4)});
  source.sample_id = 9;
  source.pan = -0.5f;
  TreeClipboard clip;
  clip.copy(source);
  source.children[0].divisions = 99;  // editing the source does not reach the clipboard

  // The target starts with two children and ends with one, so pasting replaces the child list
  // instead of merging into it.
  RhythmNode a = node(8, 1.0f, {node(2), node(2)});
  RhythmNode b;
  ASSERT_TRUE(clip.paste_into(a));
  ASSERT_TRUE(clip.paste_into(b));
  RhythmNode want = node(3, 0.7f, {node(4)});
  want.sample_id = 9;
  want.pan = -0.5f;
  EXPECT_EQ(a, want);
  a.children[0].divisions = 6;  // two pastes are two trees
  EXPECT_EQ(b, want);
  EXPECT_EQ(*clip.tree(), want);

  clip.copy(node(2));  // a new copy replaces the old one
  ASSERT_TRUE(clip.paste_into(b));
  EXPECT_EQ(b, node(2));
}

TEST(TreePresets, NamesAndShapesInOrder) {
  const auto presets = default_presets();
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_EQ(presets[0], (TreePreset{"4:3 Poly", node(1, 1.0f, {node(4), node(3)})}));
  EXPECT_EQ(presets[1], (TreePreset{"5-7 Nested", node(2, 1.0f, {node(5, 1.0f, {node(3)}), node(7)})}));
  EXPECT_EQ(presets[2], (TreePreset{"Euclidean 3:2", node(1, 1.0f, {node(3), node(2)})}));
  // The presets' positions: "4:3 Poly" over 4 beats lays quarters and thirds.
  const auto hits = generate_colored_positions_from_heads({presets[0].root}, 4.0f);
  ASSERT_EQ(hits.size(), 7u);
  // The second of three equal parts of 4 beats starts at 4/3, which is 1.3333334 as a float.
  EXPECT_EQ(hits[2].beat, 1.3333334f);
}

struct RandomCase {
  const char* name;
  RhythmNode start;
  std::uint64_t seed;
  std::uint32_t depth;
  RhythmNode result;
};

TEST(RandomizeTree, WorkedSeeds) {
  const RhythmNode fresh;
  const RhythmNode poly = default_presets()[0].root;
  // Depth counts levels including the root: seed 3 with depth 3 gives a chain of three nodes, with
  // depth 1 the root alone. The root gets 2 and 0.49 both times, so its values do not depend on
  // the depth. Since the results are exact, a change in how random numbers are drawn shows up
  // here.
  const RandomCase cases[] = {
      {"depth 0 changes nothing", poly, 12345, 0, poly},
      {"seed 0 raises the volume to 0.3", fresh, 0, 3, node(3, 0.3f)},
      {"seed 3 grows a chain", fresh, 3, 3, node(2, 0.49f, {node(8, 0.63f, {node(3, 0.65f)})})},
      {"depth 1 never adds a child", fresh, 3, 1, node(2, 0.49f)},
      {"4:3 Poly with seed 1",
       poly,
       1,
       3,
       node(8, 0.59f, {node(4, 0.3f), node(7, 0.94f, {node(6, 0.48f)})})},
  };
  for (const RandomCase& c : cases) {
    RhythmNode tree = c.start;
    randomize_tree(tree, c.seed, c.depth);
    EXPECT_EQ(tree, c.result) << c.name;
  }
}

TEST(RandomizeTree, KeepsSampleAndPanAndStaysInRange) {
  RhythmNode tree = node(1, 1.0f, {node(1), node(1, 1.0f, {node(1)})});
  tree.sample_id = 4;
  tree.pan = 0.25f;
  tree.children[1].children[0].pan = -1.0f;
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    // Every seed starts from a fresh copy, so no result depends on the seeds before it.
    RhythmNode t = tree;
    randomize_tree(t, seed, 4);
    EXPECT_EQ(t.sample_id, std::optional<std::size_t>{4});
    EXPECT_EQ(t.pan, 0.25f);
    EXPECT_EQ(t.children.size(), 2u);
    EXPECT_EQ(t.children[1].children[0].pan, -1.0f);
    // The root starts with 1 division and volume 1.0, both outside the allowed ranges, so these
    // checks also prove that both were rewritten.
    EXPECT_GE(t.divisions, 2u);
    EXPECT_LE(t.divisions, 8u);
    EXPECT_GE(t.volume, 0.3f);
    EXPECT_LE(t.volume, 0.99f);
  }
  // Wrap-around: the largest seed is as good as any other and repeatable.
  RhythmNode a = tree;
  RhythmNode b = tree;
  randomize_tree(a, UINT64_MAX, 3);
  randomize_tree(b, UINT64_MAX, 3);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace quorindel::model
