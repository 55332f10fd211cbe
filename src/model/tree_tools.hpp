#pragma once
// Tools of the rhythm-tree view: a one-tree clipboard, the built-in tree
// presets and a seeded randomizer. Pure functions over RhythmNode values.
//
//   TreeClipboard clip;
//   clip.copy(bar.head_rhythms[0]);
//   clip.paste_into(other_bar.head_rhythms[0]);   // true: replaced by a copy
//
//   RhythmNode fresh;                 // 1 division, volume 1.0, no children
//   randomize_tree(fresh, 3, 3);      // 2 divisions, volume 0.49, one child of
//                                     // 8 (0.63) holding one child of 3 (0.65)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/rhythm_tree.hpp"

namespace quorindel::model {

// Holds at most one tree, as its own deep copy; empty when created.
class TreeClipboard {
 public:
  // Stores a copy of `tree`, replacing what the clipboard held.
  void copy(const RhythmNode& tree) { tree_ = tree; }

  // Replaces the whole `target` (divisions, sample, volume, pan, children)
  // with a copy of the held tree and returns true; returns false and leaves
  // `target` alone when empty. The clipboard keeps its tree.
  bool paste_into(RhythmNode& target) const;

  bool is_empty() const noexcept { return !tree_.has_value(); }
  const std::optional<RhythmNode>& tree() const noexcept { return tree_; }

 private:
  std::optional<RhythmNode> tree_;
};

// A named built-in tree.
struct TreePreset {
  std::string name;
  RhythmNode root;
  bool operator==(const TreePreset&) const = default;
};

// The built-in presets, in this order (every node: no sample, volume 1.0, pan 0.0):
//   "4:3 Poly"       1 division; children 4, 3
//   "5-7 Nested"     2 divisions; children 5 (with a child of 3), 7
//   "Euclidean 3:2"  1 division; children 3, 2
std::vector<TreePreset> default_presets();

// Rewrites `tree` in place from `seed` down to `depth` levels (depth 0 changes
// nothing). Each node gets 2 … 8 divisions and a volume of 0.3 … 0.99; a
// childless node above the last level may gain one child of 1 division, which
// is then randomized too. Existing children are kept and randomized, sample
// and pan are never touched, so a tree only grows. Arithmetic is unsigned
// 64-bit with wrap-around, LCG multiplier 6364136223846793005, so a seed
// always gives the same tree. The "4:3 Poly" root with seed 1, depth 3 becomes
// 8 divisions (0.59); children 4 (0.3) and 7 (0.94) with a new child of 6 (0.48).
void randomize_tree(RhythmNode& tree, std::uint64_t seed, std::uint32_t depth);

}  // namespace quorindel::model
