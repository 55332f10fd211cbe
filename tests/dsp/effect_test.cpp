// The effect interface used the way a chain uses it: owned through EffectPtr,
// one frame at a time, with and without a side-chain frame.
#include "dsp/effect.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorindel::dsp {
namespace {

// Halves the input, or subtracts the side-chain frame when there is one.
class DuckBySidechain final : public Effect {
 public:
  explicit DuckBySidechain(bool* destroyed) : destroyed_(destroyed) {}
  ~DuckBySidechain() override { *destroyed_ = true; }
  std::string_view name() const noexcept override { return "Duck"; }
  StereoFrame process(StereoFrame in, std::optional<StereoFrame> sc) override {
    if (!sc) return {in.left * 0.5f, in.right * 0.5f};
    return {in.left - sc->left, in.right - sc->right};
  }

 private:
  bool* destroyed_;
};

TEST(EffectInterface, ChainOwnsProcessorsAndPassesSidechainFrames) {
  bool destroyed = false;
  {
    std::vector<EffectPtr> chain;
    chain.push_back(std::make_unique<DuckBySidechain>(&destroyed));
    EXPECT_EQ(chain[0]->name(), "Duck");
    EXPECT_EQ(chain[0]->process({0.5f, -1.0f}, std::nullopt), (StereoFrame{0.25f, -0.5f}));
    EXPECT_EQ(chain[0]->process({0.5f, -1.0f}, StereoFrame{0.25f, 0.5f}), (StereoFrame{0.25f, -1.5f}));
  }
  EXPECT_TRUE(destroyed);  // destroyed through the base pointer with its chain
}

}  // namespace
}  // namespace quorindel::dsp
