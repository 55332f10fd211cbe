#pragma once
// make_processor: the one constructor of built-in effect processors. A rack
// calls it for every enabled slot of its chain when the chain is rebuilt (the
// offline renderer does the same for its private racks). Parameters out of
// range are clamped into their working range, never rejected; NaN parameters
// clamp to the bottom of their range.
//
//   dsp::EffectPtr fx = make_processor(model::EffectKind::Delay{.delay_ms = 0}, 48000, tuning);
//   fx->name();   // "Delay", delaying by exactly 1 sample
//
// Per kind (arithmetic in 32-bit floats, the rate converted to float;
// sample counts truncate toward zero, negative ones give 0):
//   Gain        "Gain"      gain as is
//   LowPass     "LP"        a = exp(-2 pi f / rate), f = cutoff in 20..20000 Hz; resonance unused
//   Delay       "Delay"     rings of N = trunc(2 rate) + 16; D = trunc(delay_ms / 1000 rate) in 1..N-1;
//                           feedback 0..0.95; mix 0..1
//   Distortion  "Dist"      drive >= 0; mix 0..1
//   SidechainDucker "SC Ducker"  threshold as is; amount 0..1; attack/release time constants
//   Reverb      "Reverb"    room size, damping, mix each 0..1
//   Eq3         "EQ3"       gains 10^(dB / 20); mid coef exp(-2 pi m / rate), m in 200..4000 Hz;
//                           high coef exp(-2 pi 8000 / rate)
//   Compressor  "Comp"      threshold 0.01..1; ratio 1..20; time constants; makeup 0.5..4
//   Chorus      "Chorus"    rate 0.05..8 Hz; depth (1..20 ms) / 1000 rate samples; mix 0..1;
//                           rings of trunc(0.05 rate) + 8
//   Autotune    "Autotune"  AutotuneProcessor (dsp/autotune.hpp) with a copy of `tuning`
// At 48000 Hz the delay ring holds 96016 samples, so a delay of 3000 ms
// delays by 96015; the chorus ring holds 2408.

#include <cstdint>

#include "dsp/effect.hpp"
#include "model/effect_model.hpp"
#include "model/tuning.hpp"

namespace quorindel::dsp {

// Smoothing coefficient of an envelope with time constant `ms` milliseconds:
// exp(-1 / (ms / 1000 x rate)) when ms > 0, exactly 0 otherwise (the envelope
// then jumps to its target in one frame). 10 ms at 48000 Hz gives 0.9979188.
float time_constant_coefficient(float ms, float sample_rate) noexcept;

// A ready processor for `kind` at `sample_rate`; allocates every buffer the
// processor will use. `tuning` is read only by the pitch-correction processor,
// which keeps its own copy. Never fails.
EffectPtr make_processor(const model::EffectKind& kind, std::uint32_t sample_rate, const model::Tuning& tuning);

// Hands the parameters of `kind` to a running processor that make_processor
// built for the same kind at `sample_rate`, keeping its state (delay and
// reverb lines, filter memories, envelopes), so automation moves a parameter
// without cutting the tail. Allocates nothing. False, changing nothing, when
// the processor is of another kind. The pitch-correction processor keeps its
// tuning.
bool update_processor(Effect& processor, const model::EffectKind& kind, std::uint32_t sample_rate) noexcept;

}  // namespace quorindel::dsp
