// Automation moves built-in effect parameters in place: a running processor
// that takes new values behaves exactly like one built with them, and keeps
// its state (a delay's echo is not cut).
#include <gtest/gtest.h>

#include <cmath>

#include "audio/commands.hpp"
#include "audio/instrument_rack.hpp"
#include "audio/mixer.hpp"
#include "audio/command_dispatch.hpp"
#include "dsp/processor_factory.hpp"

namespace quorindel::audio {
namespace {

using model::EffectKind;

// Each pair is checked by comparison, with no expected samples written down: one processor is
// built with the old values and updated, the other is built with the new ones, and both are fed
// the same input. The update comes before the first frame, so both start without any signal
// history and a difference can only come from parameters.
TEST(EffectUpdate, AnUpdatedProcessorSoundsLikeOneBuiltWithTheNewValues) {
  struct Case {
    EffectKind from, to;
  };
  const Case cases[] = {
      {EffectKind::Gain{1.0f}, EffectKind::Gain{0.25f}},
      {EffectKind::LowPass{800.0f, 0.2f}, EffectKind::LowPass{3000.0f, 0.2f}},
      {EffectKind::Delay{180.0f, 0.3f, 0.35f}, EffectKind::Delay{20.0f, 0.6f, 0.9f}},
      {EffectKind::Distortion{1.8f, 0.5f}, EffectKind::Distortion{3.0f, 0.1f}},
      {EffectKind::Reverb{}, EffectKind::Reverb{.room_size = 0.9f, .damping = 0.1f, .mix = 0.8f}},
      {EffectKind::Eq3{}, EffectKind::Eq3{.low_gain = 3.0f, .mid_gain = -6.0f, .mid_freq = 2000.0f}},
      {EffectKind::Compressor{}, EffectKind::Compressor{.threshold = 0.2f, .ratio = 8.0f, .makeup = 2.0f}},
      {EffectKind::Chorus{}, EffectKind::Chorus{.rate_hz = 3.0f, .depth_ms = 7.0f, .mix = 0.9f}},
      {EffectKind::SidechainDucker{}, EffectKind::SidechainDucker{.threshold = 0.3f, .amount = 0.9f}},
      {EffectKind::Autotune{}, EffectKind::Autotune{.retune_speed = 90.0f, .amount = 40.0f}},
  };
  const model::Tuning tuning;
  for (const Case& c : cases) {
    // The index of the effect kind names the failing pair, since the loop reports all of them from
    // the same lines.
    SCOPED_TRACE(c.to.index());
    dsp::EffectPtr updated = dsp::make_processor(c.from, 48000, tuning);
    const dsp::EffectPtr built = dsp::make_processor(c.to, 48000, tuning);
    ASSERT_TRUE(dsp::update_processor(*updated, c.to, 48000));
    // 6000 frames are 125 ms. The updated delay of 20 ms is 960 frames, so its echoes fall well
    // inside the run, while the old 180 ms (8640 frames) would give none.
    for (int f = 0; f < 6000; ++f) {
      const float x = 0.5f * std::sin(0.01f * static_cast<float>(f)) + (f % 97 == 0 ? 0.4f : 0.0f);
      const std::optional<dsp::StereoFrame> side = dsp::StereoFrame{x, x};
      // Opposite signs on left and right expose a mix-up of the channels, which equal inputs would
      // hide.
      const dsp::StereoFrame a = updated->process({x, -x}, side);
      const dsp::StereoFrame b = built->process({x, -x}, side);
      // Compared exactly, without a tolerance: the update must arrive at the very same values as
      // construction.
      ASSERT_EQ(a, b) << "frame " << f;
    }
  }
  dsp::EffectPtr gain = dsp::make_processor(EffectKind::Gain{}, 48000, tuning);
  // An update cannot change the kind of a processor: a Gain offered Reverb values answers false.
  EXPECT_FALSE(dsp::update_processor(*gain, EffectKind::Reverb{}, 48000));
}

TEST(EffectUpdate, TheMixerKeepsTheEchoWhenAutomationMovesTheMix) {
  Mixer mixer(48000);
  // The switched-off Gain gets no processor, so the Delay, second in this chain, is built-in 0 in
  // the rack and in the command below.
  const model::EffectChain chain{
      model::EffectModel{EffectKind::Gain{}, false},
      model::EffectModel{EffectKind::Delay{.delay_ms = 10.0f, .feedback = 0.0f, .mix = 0.5f}}};
  mixer.set_instrument_channel(1, InstChannel{});
  mixer.set_instrument_effects(1, chain, {});
  // An impulse followed by silence that keeps the voice, and so the rack, running.
  std::vector<float> impulse(1000, 0.0f);
  impulse[0] = 1.0f;
  const std::vector<model::Sample> library{model::Sample::from_mono("impulse", impulse, 48000)};
  mixer.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, VoiceRoute::Instrument{1});
  std::vector<float> out;
  for (int f = 0; f < 600; ++f) {
    // Frame 100 lies between the impulse at 0 and its echo at 480 (10 ms at 48 kHz), so the echo
    // is still inside the delay line when the mix changes.
    if (f == 100) {
      apply_audio_command(mixer,
                          AudioCommand::UpdateInstrumentEffect{
                              .instrument = 1, .builtin_index = 0, .kind = EffectKind::Delay{10.0f, 0.0f, 1.0f}},
                          CommandContext{});
    }
    out.push_back(mixer.next_sample(library).left);
  }
  // The echo of frame 0 arrives 480 frames later at the new mix (the pan law
  // scales both frames alike).
  ASSERT_GT(out[0], 0.0f);
  // Frame 0 is heard dry at mix 0.5, the echo wet at mix 1.0, hence the factor 2. A delay rebuilt
  // by the command would have lost the impulse and give 0 here.
  EXPECT_FLOAT_EQ(out[480], 2.0f * out[0]);
  EXPECT_EQ(mixer.instrument_rack(1).builtin_count(), 1u);
}

}  // namespace
}  // namespace quorindel::audio
