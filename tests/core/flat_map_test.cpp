/*
 * Checks that FlatMap iterates in key order, finds, replaces and erases entries, and keeps its
 * reserved storage when cleared or assigned to.
 */
#include "core/flat_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorindel::core {
namespace {

TEST(FlatMap, KeepsKeysSortedAndFindsThem) {
  FlatMap<std::uint64_t, std::string> m;
  m[7] = "seven";
  m[2] = "two";
  m.insert_or_assign(9, "nine");
  m.insert_or_assign(2, "TWO");
  // An existing value survives `try_emplace`, whereas `insert_or_assign` above replaced "two".
  auto [v, inserted] = m.try_emplace(7, "other");
  EXPECT_FALSE(inserted);
  EXPECT_EQ(*v, "seven");
  std::vector<std::uint64_t> keys;
  for (const auto& [k, value] : m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{2, 7, 9}));
  ASSERT_NE(m.find(2), nullptr);
  EXPECT_EQ(*m.find(2), "TWO");
  // 3 falls between stored keys and 10 lies past the last one, so both kinds of miss are tried.
  EXPECT_EQ(m.find(3), nullptr);
  EXPECT_EQ(m.find(10), nullptr);
  EXPECT_TRUE(m.erase(7));
  EXPECT_FALSE(m.erase(7));
  EXPECT_FALSE(m.contains(7));
  EXPECT_EQ(m.size(), 2u);
}

TEST(FlatMap, ClearAndCopyKeepRoom) {
  FlatMap<std::uint64_t, float> a;
  a.reserve(32);
  for (std::uint64_t k = 0; k < 20; ++k) a[k] = 1.0f;
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.capacity(), 32u);
  FlatMap<std::uint64_t, float> b;
  b.reserve(32);
  const float* storage_before = nullptr;
  b[1] = 0.0f;
  // Taken after the insertion, so a different address later can only come from the assignment.
  storage_before = b.find(1);
  a[1] = 0.5f;
  a[3] = 0.25f;
  b = a;  // fits: same storage reused
  EXPECT_EQ(b.find(1), storage_before);
  EXPECT_EQ(b, a);
}

}  // namespace
}  // namespace quorindel::core
