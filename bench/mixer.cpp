// Mixer throughput at 48 kHz on one core, one 256-frame block per iteration.
// The "x_realtime" counter is frames per second / 48000: how many times
// faster than real time the mixer renders.
//
//   BM_MixerIdle          nothing playing: voices idle, empty racks
//   BM_MixerDirectVoices  64 direct voices, no racks, samples at 48000 Hz and
//                         at 44100 Hz (the voices step by the ratio of the
//                         two rates)
//   BM_MixerFullMix       16 instruments x (EQ3, compressor, reverb), 2 buses,
//                         both sends with reverb and delay, master EQ3 and
//                         compressor, 64 voices (target: >= 10x real time)
//   BM_MixerFullMixPeer   the same graph and input written as plain per-block
//                         loops over the same processors and the same
//                         arithmetic, for comparison; its output is checked
//                         bit for bit against the mixer's before timing
//   BM_MixerFullMixFrameByFrame
//                         the full mix through the mixer's frame-by-frame
//                         reference form
//   BM_MixerFullMixDrainingAChainCommand
//                         the full mix, each block starting by draining one
//                         SetInstrumentEffects (delay and reverb, built on
//                         the sending side, untimed) through the queue: the
//                         swap and retire cost on top of the full mix
//   BM_DrainChainCommand  draining that one command alone (the swap)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/chain_commands.hpp"
#include "audio/command_dispatch.hpp"
#include "audio/command_queues.hpp"
#include "audio/mixer.hpp"
#include "audio/mixer_scenario.hpp"
#include "audio/retire_ring.hpp"
#include "core/numeric.hpp"
#include "dsp/processor_factory.hpp"

namespace {

using namespace quorindel;
using namespace quorindel::audio::testing;

constexpr std::size_t kBlockFrames = 256;
using audio::kVoiceCount;

void report(benchmark::State& state) {
  const double frames = static_cast<double>(state.iterations()) * kBlockFrames;
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["x_realtime"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}

void BM_MixerIdle(benchmark::State& state) {
  const auto library = scenario_library();
  audio::Mixer mixer(48000);
  std::vector<float> buffer(kBlockFrames * 2);
  for (auto _ : state) {
    mixer.process_block(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerIdle);

// Argument: the samples' rate.
void BM_MixerDirectVoices(benchmark::State& state) {
  auto library = scenario_library();
  for (model::Sample& s : library) s.sample_rate = static_cast<std::uint32_t>(state.range(0));
  audio::Mixer mixer(48000);
  std::vector<float> buffer(kBlockFrames * 2);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    keep_voices_playing(mixer, counter, true);
    mixer.process_block(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerDirectVoices)->Arg(48000)->Arg(44100);

void BM_MixerFullMix(benchmark::State& state) {
  const auto library = scenario_library();
  audio::Mixer mixer(48000);
  configure_full_mix(mixer);
  std::vector<float> buffer(kBlockFrames * 2);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    keep_voices_playing(mixer, counter);
    mixer.process_block(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerFullMix);

void BM_MixerFullMixFrameByFrame(benchmark::State& state) {
  const auto library = scenario_library();
  audio::Mixer mixer(48000);
  configure_full_mix(mixer);
  mixer.set_frame_by_frame(true);
  std::vector<float> buffer(kBlockFrames * 2);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    keep_voices_playing(mixer, counter);
    mixer.process_block(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerFullMixFrameByFrame);

// The full mix written out by hand: 64 voices over 16 instruments, each
// instrument's rack, fader and pan into its bus or the master, both sends,
// the buses, the send returns, the master rack, volume and clamp, and the
// peaks. Each stage is a loop over the block; the sums take their terms in
// the mixer's order (instruments in the order of their first sounding voice,
// then the others in table order), so the output is the mixer's, bit for
// bit.
class PeerFullMix {
 public:
  PeerFullMix() {
    using model::EffectKind;
    for (auto& rack : racks_) {
      rack[0] = dsp::make_processor(EffectKind::Eq3{.low_gain = 2.0f}, 48000, {});
      rack[1] = dsp::make_processor(EffectKind::Compressor{}, 48000, {});
      rack[2] = dsp::make_processor(EffectKind::Reverb{.mix = 0.2f}, 48000, {});
    }
    for (auto& rack : send_racks_) {
      rack[0] = dsp::make_processor(EffectKind::Reverb{}, 48000, {});
      rack[1] = dsp::make_processor(EffectKind::Delay{.delay_ms = 250.0f}, 48000, {});
    }
    master_rack_[0] = dsp::make_processor(EffectKind::Eq3{}, 48000, {});
    master_rack_[1] = dsp::make_processor(EffectKind::Compressor{}, 48000, {});
  }

  // keep_voices_playing: idle voices take the next triggers, first idle first.
  void keep_voices_playing(std::uint64_t& counter) {
    for (Voice& v : voices_) {
      if (v.active) continue;
      const std::uint64_t n = counter++;
      v = Voice{static_cast<std::uint32_t>(n % 4), static_cast<std::uint32_t>(n % kScenarioInstruments),
                core::nan_max(static_cast<float>((n * 997) % 40000), 0.0f), 1.0f, 0.3f,
                static_cast<float>(n % 3) * 0.5f - 0.5f, true};
    }
  }

  void render(std::span<const model::Sample> library, std::span<float> output) {
    const std::size_t frames = output.size() / 2;
    std::fill_n(master_.begin(), frames, Frame{});
    std::array<bool, kScenarioInstruments> has_block{};
    std::array<std::uint32_t, kVoiceCount> end{};
    for (std::size_t k = 0; k < kVoiceCount; ++k) {
      Voice& v = voices_[k];
      end[k] = 0;
      if (!v.active) continue;
      Frame* out = inputs_[v.instrument].data();
      if (!has_block[v.instrument]) std::fill_n(out, frames, Frame{});
      has_block[v.instrument] = true;
      const std::span<const float> data = library[v.sample].view();
      const float gl = core::clamp_finite(1.0f - v.pan, 0.0f, 1.0f);
      const float gr = core::clamp_finite(1.0f + v.pan, 0.0f, 1.0f);
      std::size_t f = 0;
      for (; f < frames; ++f) {
        if (std::isnan(v.position)) break;
        const std::size_t i = core::sat_cast<std::size_t>(v.position);
        v.position += v.rate;
        if (i >= data.size()) break;
        const float value = data[i] * v.gain;
        out[f].left += value * gl;
        out[f].right += value * gr;
      }
      if (f < frames) v.active = false;
      end[k] = static_cast<std::uint32_t>(f);
    }
    for (std::size_t from = 0; from < frames;) {
      std::size_t to = frames;
      for (const std::uint32_t e : end) {
        if (e > from && e < to) to = e;
      }
      segment(from, to, end, has_block);
      from = to;
    }
    for (std::size_t f = 0; f < frames; ++f) {
      output[2 * f] = master_[f].left;
      output[2 * f + 1] = master_[f].right;
    }
  }

 private:
  using Frame = dsp::StereoFrame;
  struct Voice {
    std::uint32_t sample = 0;
    std::uint32_t instrument = 0;
    float position = 0.0f;
    float rate = 0.0f;
    float gain = 0.0f;
    float pan = 0.0f;
    bool active = false;
  };

  static std::uint32_t bus_of(std::size_t instrument) {
    return instrument >= 12 ? 0 : (instrument >= 8 ? 1 : 2);  // 2: the master
  }

  void segment(std::size_t from, std::size_t to, const std::array<std::uint32_t, kVoiceCount>& end,
               const std::array<bool, kScenarioInstruments>& has_block) {
    const std::size_t len = to - from;
    // Channel order: fed instruments by their first voice, then the ones
    // ringing out.
    std::array<std::uint32_t, kScenarioInstruments> order{};
    std::array<bool, kScenarioInstruments> fed{};
    std::size_t count = 0;
    for (std::size_t k = 0; k < kVoiceCount; ++k) {
      const std::uint32_t i = voices_[k].instrument;
      if (end[k] <= from || fed[i]) continue;
      fed[i] = true;
      order[count++] = i;
    }
    for (std::uint32_t i = 0; i < kScenarioInstruments; ++i) {
      if (!fed[i] && started_[i]) order[count++] = i;
    }
    Frame* master = master_.data() + from;
    for (auto& send : sends_) std::fill_n(send.begin() + static_cast<std::ptrdiff_t>(from), len, Frame{});
    std::array<bool, 2> bus_fed{};
    std::array<std::uint32_t, 2> bus_order{};
    std::size_t buses = 0;
    for (std::size_t c = 0; c < count; ++c) {
      const std::uint32_t i = order[c];
      started_[i] = true;
      Frame* s = channel_.data();
      if (fed[i] && has_block[i]) {
        std::copy_n(inputs_[i].data() + from, len, s);
      } else {
        std::fill_n(s, len, Frame{});
      }
      for (auto& fx : racks_[i]) fx->process_block({s, len}, {});
      const float volume = 0.7f;
      const float pan = static_cast<float>(i % 5) * 0.2f - 0.4f;
      const float gl = core::clamp_finite(1.0f - pan, 0.0f, 1.0f);
      const float gr = core::clamp_finite(1.0f + pan, 0.0f, 1.0f);
      const std::uint32_t bus = bus_of(i);
      Frame* out = master;
      if (bus < 2) {
        if (!bus_fed[bus]) {
          bus_fed[bus] = true;
          bus_order[buses++] = bus;
          std::fill_n(bus_sums_[bus].begin() + static_cast<std::ptrdiff_t>(from), len, Frame{});
        }
        out = bus_sums_[bus].data() + from;
      }
      float level = levels_[i];
      for (std::size_t f = 0; f < len; ++f) {
        const Frame o{s[f].left * volume * gl, s[f].right * volume * gr};
        out[f].left += o.left;
        out[f].right += o.right;
        level = core::nan_max(level, core::nan_max(std::fabs(o.left), std::fabs(o.right)));
      }
      levels_[i] = level;
      Frame* a = sends_[0].data() + from;
      Frame* b = sends_[1].data() + from;
      for (std::size_t f = 0; f < len; ++f) {
        const Frame fa{0.2f * s[f].left, 0.2f * s[f].right};
        const Frame fb{0.1f * s[f].left, 0.1f * s[f].right};
        a[f].left += fa.left;
        a[f].right += fa.right;
        b[f].left += fb.left;
        b[f].right += fb.right;
        send_levels_[0] = core::nan_max(send_levels_[0], core::nan_max(std::fabs(fa.left), std::fabs(fa.right)));
        send_levels_[1] = core::nan_max(send_levels_[1], core::nan_max(std::fabs(fb.left), std::fabs(fb.right)));
      }
    }
    for (std::size_t n = 0; n < buses; ++n) {
      const std::uint32_t bus = bus_order[n];
      const float pan = bus == 0 ? -0.2f : 0.2f;
      const float gl = core::clamp_finite(1.0f - pan, 0.0f, 1.0f);
      const float gr = core::clamp_finite(1.0f + pan, 0.0f, 1.0f);
      const Frame* in = bus_sums_[bus].data() + from;
      float level = bus_levels_[bus];
      for (std::size_t f = 0; f < len; ++f) {
        const Frame o{in[f].left * 0.8f * gl, in[f].right * 0.8f * gr};
        master[f].left += o.left;
        master[f].right += o.right;
        level = core::nan_max(level, core::nan_max(std::fabs(o.left), std::fabs(o.right)));
      }
      bus_levels_[bus] = level;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      const std::span<Frame> ret(sends_[i].data() + from, len);
      for (auto& fx : send_racks_[i]) fx->process_block(ret, {});
      for (const Frame r : ret) send_levels_[i] = core::nan_max(send_levels_[i], core::nan_max(std::fabs(r.left), std::fabs(r.right)));
    }
    for (std::size_t f = 0; f < len; ++f) {
      master[f].left += sends_[0][from + f].left;
      master[f].right += sends_[0][from + f].right;
      master[f].left += sends_[1][from + f].left;
      master[f].right += sends_[1][from + f].right;
    }
    for (auto& fx : master_rack_) fx->process_block({master, len}, {});
    for (std::size_t f = 0; f < len; ++f) {
      const auto clamp = [](float x) { return !std::isfinite(x) ? 0.0f : (x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x)); };
      master[f] = {clamp(master[f].left * 0.8f), clamp(master[f].right * 0.8f)};
      peak_ = core::nan_max(peak_, core::nan_max(std::fabs(master[f].left), std::fabs(master[f].right)));
    }
  }

  std::array<Voice, kVoiceCount> voices_{};
  std::array<std::array<dsp::EffectPtr, 3>, kScenarioInstruments> racks_;
  std::array<std::array<dsp::EffectPtr, 2>, 2> send_racks_;
  std::array<dsp::EffectPtr, 2> master_rack_;
  std::array<std::array<Frame, kBlockFrames>, kScenarioInstruments> inputs_{};
  std::array<std::array<Frame, kBlockFrames>, 2> bus_sums_{};
  std::array<std::array<Frame, kBlockFrames>, 2> sends_{};
  std::array<Frame, kBlockFrames> channel_{};
  std::array<Frame, kBlockFrames> master_{};
  std::array<bool, kScenarioInstruments> started_{};
  std::array<float, kScenarioInstruments> levels_{};
  std::array<float, 2> bus_levels_{};
  std::array<float, 2> send_levels_{};
  float peak_ = 0.0f;
};

void BM_MixerFullMixPeer(benchmark::State& state) {
  const auto library = scenario_library();
  // The same input through both first: the peer must give the mixer's bits.
  {
    audio::Mixer mixer(48000);
    configure_full_mix(mixer);
    PeerFullMix peer;
    std::vector<float> a(kBlockFrames * 2);
    std::vector<float> b(kBlockFrames * 2);
    std::uint64_t mixer_counter = 0;
    std::uint64_t peer_counter = 0;
    for (int block = 0; block < 2000; ++block) {
      keep_voices_playing(mixer, mixer_counter);
      mixer.process_block(library, a);
      peer.keep_voices_playing(peer_counter);
      peer.render(library, b);
      if (std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0) {
        state.SkipWithError("the peer's output differs from the mixer's");
        return;
      }
    }
  }
  PeerFullMix peer;
  std::vector<float> buffer(kBlockFrames * 2);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    peer.keep_voices_playing(counter);
    peer.render(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerFullMixPeer);

// A chain a user edits: delay and reverb for one instrument, built as the
// scheduler builds it.
audio::AudioCommand edited_chain(std::uint64_t n) {
  using model::EffectKind;
  using model::EffectModel;
  const model::EffectChain chain{EffectModel{EffectKind::Delay{.delay_ms = 120.0f}},
                                 EffectModel{EffectKind::Reverb{.mix = 0.2f}}};
  return audio::make_effects_command(plugins::PluginRackTarget::Instrument{n % kScenarioInstruments}, chain, 48000,
                                     model::Tuning{});
}

void BM_MixerFullMixDrainingAChainCommand(benchmark::State& state) {
  const auto library = scenario_library();
  auto queue = audio::AudioCommandQueue::create();
  auto retire = std::make_shared<audio::RetireRing>();
  audio::Mixer mixer(48000);
  mixer.set_retire_ring(retire);
  configure_full_mix(mixer);
  std::vector<float> buffer(kBlockFrames * 2);
  std::uint64_t counter = 0;
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();  // the sending side and the collector
    queue.producer.push_blocking(edited_chain(n++));
    retire->collect();
    keep_voices_playing(mixer, counter);
    state.ResumeTiming();
    audio::drain_audio_commands(queue.consumer, mixer, {});
    mixer.process_block(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerFullMixDrainingAChainCommand);

void BM_DrainChainCommand(benchmark::State& state) {
  auto queue = audio::AudioCommandQueue::create();
  auto retire = std::make_shared<audio::RetireRing>();
  audio::Mixer mixer(48000);
  mixer.set_retire_ring(retire);
  configure_full_mix(mixer);
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    queue.producer.push_blocking(edited_chain(n++));
    retire->collect();
    state.ResumeTiming();
    benchmark::DoNotOptimize(audio::drain_audio_commands(queue.consumer, mixer, {}));
  }
}
BENCHMARK(BM_DrainChainCommand);

}  // namespace
