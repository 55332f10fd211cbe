// A VST3 insert served as its buses are declared: the gain test bundle built
// with mono, stereo and wider main buses and with side inputs, then the real
// AGain SideChain. A mono main input hears the mid of left and right, a mono
// main output sounds on both sides, and the side-chain key reaches the side
// input only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/effect_adapters.hpp"
#include "support/shared_plugins.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

using dsp::StereoFrame;

model::HostedPlugin record_for(const std::string& id) {
  model::HostedPlugin r;
  r.descriptor_id = id;
  r.mix = 1.0f;
  return r;
}

struct Loaded {
  SharedPluginControlRegistry registry = PluginControlRegistry::create();
  std::unique_ptr<Vst3BlockEffect> fx;
};

Loaded load_insert(const std::string& path, const std::optional<vst3::Tuid>& class_id = std::nullopt) {
  Loaded l;
  auto loaded = load_vst3_effect(path, record_for(path), {PluginRackTarget::Master{}, 0}, *l.registry, 48000.0,
                                 nullptr, class_id);
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  if (loaded.ok()) l.fx = std::make_unique<Vst3BlockEffect>(std::move(loaded).value());
  return l;
}

// Three blocks of a steady input and key, frame by frame or in runs of 50
// frames; the last frame out (a frame of the second block, at unity gain).
StereoFrame run_steady(Vst3BlockEffect& fx, StereoFrame input, std::optional<StereoFrame> key, bool in_runs) {
  std::vector<StereoFrame> frames(64 * 3, input);
  if (in_runs) {
    const std::vector<StereoFrame> keys(frames.size(), key.value_or(StereoFrame{}));
    for (std::size_t i = 0; i < frames.size(); i += 50) {
      const std::size_t n = std::min<std::size_t>(50, frames.size() - i);
      fx.process_block(std::span<StereoFrame>(frames).subspan(i, n),
                       key ? std::span<const StereoFrame>(keys).subspan(i, n) : std::span<const StereoFrame>());
    }
    return frames.back();
  }
  StereoFrame out{};
  for (const StereoFrame& f : frames) out = fx.process(f, key);
  return out;
}

TEST(Vst3InsertBuses, MainBusesOfEveryWidthAndTheKeyOnTheSideInputOnly) {
  struct Case {
    const char* bundle;
    StereoFrame input;
    std::optional<StereoFrame> key;
    std::vector<float> main_in;    // what each main input channel received
    std::vector<float> side_in;    // each side input channel
    StereoFrame out;
  };
  const Case cases[] = {
      // Mono in and out: the mid of a left-only signal, heard on both sides.
      {"QuorindelGainMono", {0.8f, 0.0f}, std::nullopt, {0.4f}, {}, {0.4f, 0.4f}},
      {"QuorindelGainMono", {0.0f, -0.6f}, StereoFrame{1.0f, 1.0f}, {-0.3f}, {}, {-0.3f, -0.3f}},
      // Mono in, stereo out: the right side is not dropped.
      {"QuorindelGainMonoIn", {0.8f, 0.0f}, std::nullopt, {0.4f}, {}, {0.4f, 0.4f}},
      {"QuorindelGainMonoIn", {0.0f, 0.8f}, std::nullopt, {0.4f}, {}, {0.4f, 0.4f}},
      // A mono side input beside a mono main input: the key's mid goes there
      // and the right channel does not.
      {"QuorindelGainMonoSide", {0.8f, 0.2f}, StereoFrame{1.0f, 0.5f}, {0.5f}, {0.75f}, {0.5f, 0.5f}},
      {"QuorindelGainMonoSide", {0.8f, 0.2f}, std::nullopt, {0.5f}, {0.0f}, {0.5f, 0.5f}},
      // Four channels in and out with a stereo side input: left and right in
      // the first two, the key's mid in the side input's first channel only.
      {"QuorindelGainWide", {0.8f, 0.2f}, StereoFrame{1.0f, 0.5f}, {0.8f, 0.2f, 0.0f, 0.0f}, {0.75f, 0.0f},
       {0.8f, 0.2f}},
      // Stereo without a side input: the key is not heard.
      {"QuorindelGain", {0.8f, 0.2f}, StereoFrame{1.0f, 0.5f}, {0.8f, 0.2f}, {}, {0.8f, 0.2f}},
  };
  for (const bool in_runs : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.bundle << " in (" << c.input.left << ", " << c.input.right << ")"
                                        << (c.key ? " with a key" : "") << (in_runs ? " in runs" : ""));
      testing::Vst3TestBundle bundle(c.bundle);
      Loaded l = load_insert(bundle.path());
      ASSERT_TRUE(l.fx);
      const StereoFrame out = run_steady(*l.fx, c.input, c.key, in_runs);
      EXPECT_NEAR(out.left, c.out.left, 1e-6f);
      EXPECT_NEAR(out.right, c.out.right, 1e-6f);
      const testing::Vst3TestRecord& r = bundle.record();
      ASSERT_EQ(r.last_main_in_channels, static_cast<int>(c.main_in.size()));
      for (std::size_t ch = 0; ch < c.main_in.size(); ++ch) EXPECT_NEAR(r.last_main_in[ch], c.main_in[ch], 1e-6f) << ch;
      ASSERT_EQ(r.last_side_in_channels, static_cast<int>(c.side_in.size()));
      for (std::size_t ch = 0; ch < c.side_in.size(); ++ch) EXPECT_NEAR(r.last_side_in[ch], c.side_in[ch], 1e-6f) << ch;
    }
  }
}

TEST(Vst3InsertBuses, RoutingFollowsTheBusLayout) {
  struct Case {
    Vst3BusLayout layout;
    int buffer_inputs;
    int buffer_outputs;
    Vst3BlockRouting routing;
  };
  const Case cases[] = {
      {{{2}, {2}, 1}, 2, 2, {2, -1, 2}},
      {{{1, 1}, {1}, 0}, 2, 2, {1, 1, 1}},
      {{{2, 1}, {2}, 1}, 3, 2, {2, 2, 2}},        // AGain SideChain
      {{{4, 2}, {4, 2}, 0}, 6, 6, {4, 4, 4}},
      {{{}, {2}, 1}, 2, 2, {0, -1, 2}},           // an instrument as an insert
      {{{2, 0}, {}, 0}, 2, 2, {2, -1, 0}},        // an empty side bus, no output
      {{{2, 2}, {2}, 0}, 2, 2, {2, -1, 2}},       // buffers without room for the side
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vst3_block_routing(c.layout, c.buffer_inputs, c.buffer_outputs), c.routing)
        << c.layout.inputs.size() << " input buses";
  }
}

// The real side-chain gain: out = (in + side) x gain, its processor starting
// at gain 1.
TEST(Vst3InsertBuses, TheRealAGainSideChainAddsTheKeyAndKeepsTheMainInput) {
  REQUIRE_SHARED_PLUGINS();
  const std::string path = std::filesystem::canonical(testing::shared_plugins() / "vst3" / "again.vst3").string();
  Loaded l = load_insert(path, parse_vst3_class_id("41347FD6FED64094AFBB12B7DBA1D441"));
  ASSERT_TRUE(l.fx);
  EXPECT_EQ(l.fx->runner().plugin().layout().inputs, (std::vector<int>{2, 1}));
  const StereoFrame keyed = run_steady(*l.fx, {0.25f, -0.5f}, StereoFrame{0.5f, 0.3f}, false);
  EXPECT_NEAR(keyed.left, 0.65f, 1e-6f);
  EXPECT_NEAR(keyed.right, -0.1f, 1e-6f);
  const StereoFrame plain = run_steady(*l.fx, {0.25f, -0.5f}, std::nullopt, false);
  EXPECT_NEAR(plain.left, 0.25f, 1e-6f);
  EXPECT_NEAR(plain.right, -0.5f, 1e-6f);
}

}  // namespace
}  // namespace quorindel::plugins
