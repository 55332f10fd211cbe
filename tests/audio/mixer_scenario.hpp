#pragma once
// A heavy mixer set-up shared by the allocation test and the benchmarks:
// 16 instruments, each with EQ3, compressor and reverb; instruments 8..15
// routed to two buses; every instrument feeding both sends; send returns
// with a reverb and a delay each; a master rack of EQ3 and compressor; 64
// voices playing, kept playing by retriggering between blocks.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/mixer.hpp"
#include "model/effect_model.hpp"
#include "model/sample.hpp"

namespace quorindel::audio::testing {

inline constexpr std::uint64_t kScenarioInstruments = 16;
inline constexpr std::uint64_t kScenarioBusA = 100;
inline constexpr std::uint64_t kScenarioBusB = 101;

// Four one-second tones at 48000 Hz.
inline std::vector<model::Sample> scenario_library() {
  std::vector<model::Sample> lib;
  for (int s = 0; s < 4; ++s) {
    std::vector<float> data(48000);
    const float step = 0.01f * static_cast<float>(s + 1);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = 0.2f * std::sin(step * static_cast<float>(i));
    lib.push_back(model::Sample::from_mono("tone", std::move(data), 48000));
  }
  return lib;
}

inline void configure_full_mix(Mixer& m) {
  using model::EffectKind;
  using model::EffectModel;
  const model::EffectChain inst_chain{EffectModel{EffectKind::Eq3{.low_gain = 2.0f}},
                                      EffectModel{EffectKind::Compressor{}},
                                      EffectModel{EffectKind::Reverb{.mix = 0.2f}}};
  for (std::uint64_t id = 0; id < kScenarioInstruments; ++id) {
    m.set_instrument_channel(id, {0.7f, static_cast<float>(id % 5) * 0.2f - 0.4f, 0.2f, 0.1f, false, false});
    m.set_instrument_effects(id, inst_chain, model::Tuning{});
    if (id >= 12) {
      m.set_bus_routing(id, kScenarioBusA);
    } else if (id >= 8) {
      m.set_bus_routing(id, kScenarioBusB);
    }
  }
  m.set_bus_channel(kScenarioBusA, 0.8f, -0.2f);
  m.set_bus_channel(kScenarioBusB, 0.8f, 0.2f);
  const model::EffectChain send_chain{EffectModel{EffectKind::Reverb{}},
                                      EffectModel{EffectKind::Delay{.delay_ms = 250.0f}}};
  m.set_send_effects(0, send_chain);
  m.set_send_effects(1, send_chain);
  m.set_master_effects({EffectModel{EffectKind::Eq3{}}, EffectModel{EffectKind::Compressor{}}});
  m.set_master_volume(0.8f);
}

// Triggers voices until all 64 sound: instrument voices spread over the 16
// instruments, or direct voices when `direct` is set. `counter` varies the
// sample, start and pan between calls.
inline void keep_voices_playing(Mixer& m, std::uint64_t& counter, bool direct = false) {
  while (m.active_voice_count() < kVoiceCount) {
    const std::uint64_t n = counter++;
    const VoiceRoute route =
        direct ? VoiceRoute(VoiceRoute::Direct{}) : VoiceRoute(VoiceRoute::Instrument{n % kScenarioInstruments});
    m.trigger(n % 4, 0.3f, static_cast<float>(n % 3) * 0.5f - 0.5f, 1.0f, static_cast<float>((n * 997) % 40000),
              route);
  }
}

}  // namespace quorindel::audio::testing
