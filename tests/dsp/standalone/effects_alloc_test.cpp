// Proves that no built-in processor allocates while processing: global
// operator new is replaced by a counting one (this file is its own
// executable), every kind is built by make_processor, and then frames are
// processed - including the pitch corrector's analysis frames - while the
// counter must stay at zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "dsp/autotune.hpp"
#include "dsp/pitch_detect.hpp"
#include "dsp/processor_factory.hpp"
#include "support/alloc_counter.hpp"

using quorindel::testing::AllocationCounter;

namespace quorindel::dsp {
namespace {

using model::EffectKind;

TEST(EffectsAllocation, CounterSeesAnAllocation) {
  AllocationCounter counter;
  auto* v = new std::vector<float>(16);
  delete v;
  EXPECT_GE(counter.count(), 1);
}

TEST(EffectsAllocation, NoProcessorAllocatesWhileProcessing) {
  const model::Tuning tuning{model::Tuning::Custom{"Just", {1.0F, 1.125F, 1.25F, 1.5F}, 2.0F, 1}};
  std::vector<EffectKind> kinds = {
      EffectKind::Gain{},       EffectKind::LowPass{},    EffectKind::Delay{.delay_ms = 5.0F},
      EffectKind::Distortion{}, EffectKind::SidechainDucker{}, EffectKind::Reverb{},
      EffectKind::Eq3{},        EffectKind::Compressor{}, EffectKind::Chorus{.depth_ms = 20.0F},
      EffectKind::Autotune{.humanize = 50.0F, .snap_mode = model::AutotuneSnapMode::CustomTuning}};
  ASSERT_EQ(kinds.size(), model::kEffectKindCount);
  for (const EffectKind& kind : kinds) {
    const EffectPtr fx = make_processor(kind, 48000, tuning);
    long allocations = 0;
    {
      AllocationCounter counter;
      // 5000 frames: four analyses of the pitch corrector (voiced, via a
      // tone), every ring wraps at least once except the long delay's.
      for (int n = 0; n < 5000; ++n) {
        const float x = 0.5F * std::sin(0.04F * static_cast<float>(n));
        const std::optional<StereoFrame> side =
            n % 2 == 0 ? std::optional<StereoFrame>(StereoFrame{x, -x}) : std::nullopt;
        fx->process({x, 0.5F * x}, side);
      }
      allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0) << fx->name();

    // The block form, with and without side-chain frames.
    const EffectPtr blocked = make_processor(kind, 48000, tuning);
    std::vector<StereoFrame> block(256);
    std::vector<StereoFrame> side(256);
    {
      AllocationCounter counter;
      for (int b = 0; b < 20; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i) {
          const float x = 0.5F * std::sin(0.04F * static_cast<float>(static_cast<std::size_t>(b) * 256 + i));
          block[i] = {x, 0.5F * x};
          side[i] = {x, -x};
        }
        blocked->process_block(block, b % 2 == 0 ? std::span<const StereoFrame>(side) : std::span<const StereoFrame>());
      }
      allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0) << fx->name() << " in blocks";
  }
  EXPECT_NE(live_pitch_mhz().load(), 0U);  // the pitch corrector did analyse a tone
}

TEST(EffectsAllocation, DetectionWithScratchDoesNotAllocate) {
  std::vector<float> frame(2048);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::sin(0.03F * static_cast<float>(i));
  PitchScratch scratch(frame.size());
  long allocations = 0;
  std::optional<float> hz;
  {
    AllocationCounter counter;
    hz = detect_pitch_hz(frame, 48000, scratch);
    allocations = counter.count();
  }
  EXPECT_TRUE(hz.has_value());
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace quorindel::dsp
