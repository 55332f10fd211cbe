// What a plug-in instrument sounds for each scale step in each microtonal
// mode: notes go through the note feed and the mixer's plug-in note commands
// to the CLAP test tone, which honours pitch bend and MIDI Tuning Standard
// messages as a tuning-aware synth does, and the pitch of its output is
// measured. Each step must sound its tuning's target, detuned once (a key
// retuned and bent as well would be off by the bend).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/command_dispatch.hpp"
#include "audio/command_queues.hpp"
#include "audio/mixer.hpp"
#include "audio/note_feed.hpp"
#include "clap_test_support.hpp"
#include "plugins/instrument_sources.hpp"
#include "support/pitch.hpp"
#include "test_report.hpp"

namespace quorindel::plugins {
namespace {

namespace tp = testing::clap_plugins;
using model::MicrotonalMidiMode;

constexpr std::uint64_t kInstrument = 1;
constexpr double kRate = 48000.0;

model::Tuning equal(std::uint32_t divisions) { return model::Tuning{model::Tuning::EqualDivisions{divisions, 0}}; }

// A just major scale: ratios that fall between the equal-tempered keys.
model::Tuning just_major() {
  return model::Tuning{model::Tuning::Custom{
      "Just major", {1.0f, 9.0f / 8.0f, 5.0f / 4.0f, 4.0f / 3.0f, 3.0f / 2.0f, 5.0f / 3.0f, 15.0f / 8.0f}, 2.0f, 0}};
}

// The test tone built by the program's builder, playing in a mixer that takes
// the note feed's commands.
struct TonePlayer {
  audio::Mixer mixer{static_cast<std::uint32_t>(kRate)};
  std::vector<model::Sample> library;
  audio::AudioCommandQueue::Halves queue = audio::AudioCommandQueue::create();
  audio::midi_feed::NoteFeedState feed;

  TonePlayer() {
    const model::PluginDescriptor d =
        testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), std::string(tp::kToneId));
    model::HostedPlugin record;
    record.descriptor_id = d.id;
    auto built = build_plugin_instrument(record, d, kInstrument, PluginControlRegistry::create(), nullptr, false);
    EXPECT_TRUE(built.has_value());
    if (!built) return;
    mixer.set_instrument_channel(kInstrument, audio::InstChannel{});
    mixer.set_plugin_instrument_processor(kInstrument, std::move(built->source));
    keepalive = std::move(built->keepalive);
  }

  void apply_sent() {
    queue.consumer.drain([&](audio::AudioCommand&& c) { audio::apply_audio_command(mixer, std::move(c), {}); });
  }

  std::vector<float> run(std::size_t frames) {
    std::vector<float> left(frames);
    for (float& v : left) v = mixer.next_sample(library).left;
    return left;
  }

  // The measured frequency of `step` held alone, in Hz.
  double sound_of(const model::Tuning& tuning, std::int16_t step, MicrotonalMidiMode mode) {
    audio::midi_feed::NoteInstrument who;
    who.tuning = &tuning;
    who.plugin = true;
    who.instrument = kInstrument;
    who.midi.mode = mode;
    model::SequencedNote note;
    note.note = step;
    note.duration = 1.0f;
    EXPECT_TRUE(audio::midi_feed::schedule_note_in_window(queue.producer, 0, who, note, 0.0, 1.0, {0.0, 4.0}, feed));
    apply_sent();
    (void)run(256);   // the source's block, and the sine settled
    const std::vector<float> sound = run(static_cast<std::size_t>(kRate / 10));
    audio::midi_feed::release_all_clip_notes(queue.producer, feed, 0);
    apply_sent();
    (void)run(256);
    return testing::rising_crossings_hz(sound, kRate);
  }

  std::optional<ClapInstanceKeepalive> keepalive;
};

TEST(MicrotonalPitch, EveryStepSoundsItsTargetInEveryDetuningMode) {
  struct TuningCase {
    const char* name;
    model::Tuning tuning;
    std::int16_t steps;   // steps 0 … steps - 1, and one period up
  };
  const TuningCase tunings[] = {
      {"12 equal", equal(12), 12},      {"19 equal", equal(19), 19}, {"24 equal", equal(24), 24},
      {"31 equal", equal(31), 31},      {"just major", just_major(), 7},
  };
  const double root_hz = 440.0 * std::pow(2.0, (60.0 - 69.0) / 12.0);
  for (const MicrotonalMidiMode mode : {MicrotonalMidiMode::Mts, MicrotonalMidiMode::Mpe, MicrotonalMidiMode::PitchBend}) {
    TonePlayer player;
    for (const TuningCase& t : tunings) {
      std::vector<std::int16_t> steps;
      for (std::int16_t s = 0; s < t.steps; ++s) steps.push_back(s);
      steps.push_back(t.steps);
      for (const std::int16_t step : steps) {
        const double target = root_hz * static_cast<double>(t.tuning.playback_ratio(step));
        const double hz = player.sound_of(t.tuning, step, mode);
        EXPECT_LT(std::abs(testing::cents_between(hz, target)), 1.0)
            << t.name << " step " << step << " mode " << static_cast<int>(mode) << ": " << hz << " Hz, target "
            << target << " Hz (" << testing::cents_between(hz, target) << " cents)";
      }
    }
  }
}

}  // namespace
}  // namespace quorindel::plugins
