// The built-in effects' output pinned bit for bit: a fixed signal (a tone with
// noise, a few loud and tiny values, the side-chain present on some frames and
// absent on others) runs through every kind with its default parameters and
// with a second set, and a hash of the output bits must stay what it was. The
// block form must give the very same bits as frame-by-frame processing,
// whatever the block lengths, the sample rate and the parameter moves made
// between blocks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <algorithm>
#include <string>
#include <vector>

#include "dsp/processor_factory.hpp"

namespace quorindel::dsp {
namespace {

using model::EffectKind;

constexpr std::uint32_t kRate = 48000;
// The pinned hashes are of the bits glibc's sin and cos give; the Windows C
// runtime's differ in the last bits, so there only the block form is checked
// against frame-by-frame processing.
#ifdef _WIN32
constexpr bool kPinnedHashes = false;
#else
constexpr bool kPinnedHashes = true;
#endif
constexpr std::size_t kFrames = 6000;

struct Signal {
  std::vector<StereoFrame> input;
  std::vector<StereoFrame> sidechain;
  std::vector<bool> has_sidechain;
};

Signal make_signal() {
  Signal s;
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < kFrames; ++i) {
    seed = seed * 1664525U + 1013904223U;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0F - 0.5F;
    const float t = static_cast<float>(i) / static_cast<float>(kRate);
    float left = 0.6F * std::sin(2.0F * 3.14159265F * 196.0F * t) + 0.05F * noise;
    float right = 0.5F * std::sin(2.0F * 3.14159265F * 311.0F * t) - 0.05F * noise;
    if (i % 997 == 5) left = 3.5F;  // beyond full scale
    if (i % 1499 == 9) right = -2.25F;
    if (i >= 4000 && i < 4100) left = right = 1e-30F;  // tiny values
    s.input.push_back({left, right});
    const float duck = (i / 300) % 2 == 0 ? 0.9F : 0.01F;
    s.sidechain.push_back({duck * std::sin(0.01F * static_cast<float>(i)), duck * 0.5F});
    s.has_sidechain.push_back(i % 1200 < 900);
  }
  return s;
}

std::uint64_t hash_frames(const std::vector<StereoFrame>& frames) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const StereoFrame& f : frames) {
    for (const float v : {f.left, f.right}) {
      h ^= std::bit_cast<std::uint32_t>(v);
      h *= 1099511628211ULL;
    }
  }
  return h;
}

struct Case {
  std::string name;
  EffectKind kind;
  std::uint64_t hash;
};

std::vector<Case> cases() {
  return {
      {"gain", EffectKind::Gain{}, 0xd19d24a86715b4e7ULL},
      {"gain_negative", EffectKind::Gain{.gain = -0.7F}, 0x33dd573bd34f6ac9ULL},
      {"lowpass", EffectKind::LowPass{}, 0x219b39b38987319cULL},
      {"lowpass_high", EffectKind::LowPass{.cutoff = 12000.0F}, 0x7d30e29a2eb253f6ULL},
      {"delay", EffectKind::Delay{}, 0x0365654ea544e8eaULL},
      {"delay_short", EffectKind::Delay{.delay_ms = 3.0F, .feedback = 0.9F, .mix = 0.8F}, 0x5e170353d1f7e344ULL},
      {"distortion", EffectKind::Distortion{}, 0xc150fed6b3e0cfadULL},
      {"distortion_hot", EffectKind::Distortion{.drive = 9.0F, .mix = 1.0F}, 0x5e1460a07c92718bULL},
      {"ducker", EffectKind::SidechainDucker{}, 0x11ff07eb61d67aceULL},
      {"ducker_fast", EffectKind::SidechainDucker{.threshold = 0.05F, .amount = 1.0F, .attack_ms = 0.0F, .release_ms = 20.0F}, 0x67771de0ada87603ULL},
      {"reverb", EffectKind::Reverb{}, 0x69a8c4631651733bULL},
      {"reverb_big", EffectKind::Reverb{.room_size = 1.0F, .damping = 0.0F, .mix = 0.9F}, 0x243a578c6bac9310ULL},
      {"eq3", EffectKind::Eq3{}, 0xfedbeca4c3068143ULL},
      {"eq3_shaped", EffectKind::Eq3{.low_gain = 6.0F, .mid_gain = -4.0F, .high_gain = 3.0F, .mid_freq = 2500.0F}, 0xf60ba9a888a0eb09ULL},
      {"compressor", EffectKind::Compressor{}, 0x1e4a1fc034f65178ULL},
      {"compressor_hard", EffectKind::Compressor{.threshold = 0.05F, .ratio = 20.0F, .attack_ms = 0.0F, .release_ms = 300.0F, .makeup = 2.5F}, 0x74e9e30ec6431c4eULL},
      {"chorus", EffectKind::Chorus{}, 0x6b63229604539917ULL},
      {"chorus_deep", EffectKind::Chorus{.rate_hz = 7.5F, .depth_ms = 19.0F, .mix = 1.0F}, 0xb7f624daa0276e92ULL},
  };
}

std::vector<StereoFrame> run_per_frame(Effect& fx, const Signal& s) {
  std::vector<StereoFrame> out;
  for (std::size_t i = 0; i < kFrames; ++i) {
    out.push_back(fx.process(s.input[i], s.has_sidechain[i] ? std::optional(s.sidechain[i]) : std::nullopt));
  }
  return out;
}

TEST(EffectOutputPin, EveryKindKeepsItsOutputBits) {
  if (!kPinnedHashes) GTEST_SKIP() << "the pinned bits are those of glibc's sin and cos";
  const Signal s = make_signal();
  for (const Case& c : cases()) {
    const EffectPtr fx = make_processor(c.kind, kRate, model::Tuning{});
    const std::uint64_t h = hash_frames(run_per_frame(*fx, s));
    EXPECT_EQ(h, c.hash) << c.name;
  }
}

// The block form over blocks of uneven lengths (a side-chain block holds the
// frames only where every frame of the block has one; elsewhere the block is
// split so that each piece either has a side-chain or has none), mixed with
// single frames, gives the per-frame bits. The pitch corrector is compared
// with its own per-frame form.
TEST(EffectOutputPin, BlockFormGivesThePerFrameBits) {
  const Signal s = make_signal();
  std::vector<Case> all = cases();
  all.push_back({"autotune", EffectKind::Autotune{}, 0});
  all.push_back({"autotune_scale", EffectKind::Autotune{.retune_speed = 100.0F, .humanize = 0.0F, .snap_mode = model::AutotuneSnapMode::Chromatic}, 0});
  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{1000}, kFrames}) {
    for (const Case& c : all) {
      const EffectPtr per_frame = make_processor(c.kind, kRate, model::Tuning{});
      const std::vector<StereoFrame> expected = run_per_frame(*per_frame, s);

      const EffectPtr blocked = make_processor(c.kind, kRate, model::Tuning{});
      std::vector<StereoFrame> out = s.input;
      std::size_t i = 0;
      std::size_t step = 0;
      while (i < kFrames) {
        // Pieces no longer than `block`, ending where the side-chain comes or goes.
        std::size_t end = std::min(kFrames, i + block);
        for (std::size_t k = i + 1; k < end; ++k) {
          if (s.has_sidechain[k] != s.has_sidechain[i]) end = k;
        }
        if (++step % 5 == 0) end = i + 1;  // now and then a single frame through process()
        if (end == i + 1 && step % 5 == 0) {
          out[i] = blocked->process(out[i], s.has_sidechain[i] ? std::optional(s.sidechain[i]) : std::nullopt);
        } else {
          const std::span<const StereoFrame> side =
              s.has_sidechain[i] ? std::span<const StereoFrame>(s.sidechain).subspan(i, end - i)
                                 : std::span<const StereoFrame>();
          blocked->process_block(std::span<StereoFrame>(out).subspan(i, end - i), side);
        }
        i = end;
      }
      EXPECT_EQ(hash_frames(out), hash_frames(expected)) << c.name << ", blocks of " << block;
      if (kPinnedHashes && c.hash != 0) {
        EXPECT_EQ(hash_frames(out), c.hash) << c.name << ", blocks of " << block;
      }
    }
  }
}

// Runs `fx` over the signal in pieces no longer than `block` that end where
// the side-chain comes or goes and where `cut` says (a parameter move is due
// before that frame); every fifth piece is a single frame through process().
// `before(i)` runs before frame i whenever `cut(i)` holds.
std::vector<StereoFrame> run_blocked(Effect& fx, const Signal& s, std::size_t block,
                                     const std::function<bool(std::size_t)>& cut,
                                     const std::function<void(std::size_t)>& before) {
  std::vector<StereoFrame> out = s.input;
  std::size_t i = 0;
  std::size_t step = 0;
  while (i < kFrames) {
    if (cut(i)) before(i);
    std::size_t end = std::min(kFrames, i + block);
    for (std::size_t k = i + 1; k < end; ++k) {
      if (s.has_sidechain[k] != s.has_sidechain[i] || cut(k)) end = k;
    }
    if (++step % 5 == 0) {
      end = i + 1;
      out[i] = fx.process(out[i], s.has_sidechain[i] ? std::optional(s.sidechain[i]) : std::nullopt);
    } else {
      const std::span<const StereoFrame> side = s.has_sidechain[i]
                                                    ? std::span<const StereoFrame>(s.sidechain).subspan(i, end - i)
                                                    : std::span<const StereoFrame>();
      fx.process_block(std::span<StereoFrame>(out).subspan(i, end - i), side);
    }
    i = end;
  }
  return out;
}

// The first frame whose bits differ, or kFrames.
std::size_t first_difference(const std::vector<StereoFrame>& a, const std::vector<StereoFrame>& b) {
  for (std::size_t i = 0; i < kFrames; ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return i;
  }
  return kFrames;
}

// Parameters moved by update_processor every 613 frames, back and forth
// between two settings of one kind, at rates from one where every reverb comb
// is a few frames long (the block form's wraps come many to a block) to 96 kHz.
TEST(EffectOutputPin, BlockFormFollowsParameterMovesAtEveryRate) {
  struct Moves {
    std::string name;
    EffectKind first;
    EffectKind second;
  };
  const std::vector<Moves> moves = {
      {"gain", EffectKind::Gain{}, EffectKind::Gain{.gain = -0.7F}},
      {"lowpass", EffectKind::LowPass{}, EffectKind::LowPass{.cutoff = 12000.0F}},
      {"delay", EffectKind::Delay{.delay_ms = 40.0F}, EffectKind::Delay{.delay_ms = 3.0F, .feedback = 0.9F, .mix = 0.8F}},
      {"distortion", EffectKind::Distortion{}, EffectKind::Distortion{.drive = 9.0F, .mix = 1.0F}},
      {"ducker", EffectKind::SidechainDucker{}, EffectKind::SidechainDucker{.threshold = 0.05F, .amount = 1.0F, .attack_ms = 0.0F, .release_ms = 20.0F}},
      {"reverb", EffectKind::Reverb{}, EffectKind::Reverb{.room_size = 1.0F, .damping = 0.0F, .mix = 0.9F}},
      {"reverb_damped", EffectKind::Reverb{.room_size = 0.3F, .damping = 1.0F, .mix = 1.0F}, EffectKind::Reverb{.room_size = 0.9F, .damping = 0.4F, .mix = 0.0F}},
      {"eq3", EffectKind::Eq3{}, EffectKind::Eq3{.low_gain = 6.0F, .mid_gain = -4.0F, .high_gain = 3.0F, .mid_freq = 2500.0F}},
      {"compressor", EffectKind::Compressor{}, EffectKind::Compressor{.threshold = 0.05F, .ratio = 20.0F, .attack_ms = 0.0F, .release_ms = 300.0F, .makeup = 2.5F}},
      {"chorus", EffectKind::Chorus{}, EffectKind::Chorus{.rate_hz = 7.5F, .depth_ms = 19.0F, .mix = 1.0F}},
  };
  const Signal s = make_signal();
  const auto cut = [](std::size_t i) { return i > 0 && i % 613 == 0; };
  for (const std::uint32_t rate : {300U, 44100U, 96000U}) {
    for (const Moves& m : moves) {
      const auto settings_at = [&m](std::size_t i) -> const EffectKind& { return (i / 613) % 2 == 0 ? m.first : m.second; };
      const EffectPtr per_frame = make_processor(m.first, rate, model::Tuning{});
      std::vector<StereoFrame> expected;
      for (std::size_t i = 0; i < kFrames; ++i) {
        if (cut(i)) {
          ASSERT_TRUE(update_processor(*per_frame, settings_at(i), rate)) << m.name;
        }
        expected.push_back(
            per_frame->process(s.input[i], s.has_sidechain[i] ? std::optional(s.sidechain[i]) : std::nullopt));
      }
      for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{256}, std::size_t{1111}}) {
        const EffectPtr blocked = make_processor(m.first, rate, model::Tuning{});
        bool moved = true;
        const std::vector<StereoFrame> out = run_blocked(*blocked, s, block, cut, [&](std::size_t i) {
          moved = moved && update_processor(*blocked, settings_at(i), rate);
        });
        EXPECT_TRUE(moved) << m.name;
        const std::size_t at = first_difference(out, expected);
        EXPECT_EQ(at, kFrames) << m.name << " at " << rate << " Hz, blocks of " << block << ": first differs at frame "
                               << at;
      }
    }
  }
}

}  // namespace
}  // namespace quorindel::dsp
