/*
 * Pastes copied rhythm trees, builds the preset trees and fills a tree with repeatable
 * pseudo-random values. randomize_tree walks down from the given node, deriving each child's seed
 * from its parent's, so equal trees, seeds and depths give equal results.
 */
#include "model/tree_tools.hpp"

#include <algorithm>
#include <utility>

namespace quorindel::model {

bool TreeClipboard::paste_into(RhythmNode& target) const {
  if (!tree_) return false;
  // Copies the whole tree, so the clipboard can be pasted again.
  target = *tree_;
  return true;
}

namespace {

RhythmNode plain(std::uint32_t divisions, std::vector<RhythmNode> children = {}) {
  RhythmNode n;
  n.divisions = divisions;
  n.children = std::move(children);
  return n;
}

constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;

}  // namespace

std::vector<TreePreset> default_presets() {
  std::vector<TreePreset> presets;
  presets.push_back({"4:3 Poly", plain(1, {plain(4), plain(3)})});
  presets.push_back({"5-7 Nested", plain(2, {plain(5, {plain(3)}), plain(7)})});
  presets.push_back({"Euclidean 3:2", plain(1, {plain(3), plain(2)})});
  return presets;
}

void randomize_tree(RhythmNode& tree, std::uint64_t seed, std::uint32_t depth) {
  if (depth == 0) return;
  const std::uint64_t s1 = seed * kMultiplier + 1;
  tree.divisions = static_cast<std::uint32_t>(s1 % 7) + 2;
  const std::uint64_t s2 = s1 * kMultiplier + 1;
  const float volume = static_cast<float>(s2 % 100) / 100.0f;
  // For seed 0, s1 is 1 and divisions 3; s2 ends in 06, so 0.06 is raised to 0.3.
  tree.volume = std::min(std::max(volume, 0.3f), 1.0f);
  // At depth 1 a new child would be left plain by the depth 0 call, so none is added.
  if (depth != 1 && tree.children.empty() && s2 % 3 == 0) tree.children.push_back(plain(1));
  for (std::size_t k = 0; k < tree.children.size(); ++k) {
    randomize_tree(tree.children[k], s2 + 17 * static_cast<std::uint64_t>(k), depth - 1);
  }
}

}  // namespace quorindel::model
