/*
 * Turns the model's effect parameters into processors, and hands changed parameters to processors
 * already running. Both paths dispatch on the effect kind with std::visit: Builder creates the
 * object and Updater writes into the existing one. Apart from distortion, gain and autotune, they
 * take their values from the same Settings methods, so a parameter is clamped and converted alike
 * whether it arrives at construction or by automation. An update that returns false tells the
 * caller that the running processor was not taken over.
 */
#include "dsp/processor_factory.hpp"

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <variant>

#include "core/numeric.hpp"
#include "dsp/autotune.hpp"
#include "dsp/processors_basic.hpp"
#include "dsp/processors_delay.hpp"
#include "dsp/processors_dynamics.hpp"
#include "dsp/processors_reverb.hpp"

namespace quorindel::dsp {

namespace {

constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;

float clamp01(float v) noexcept { return core::clamp_finite(v, 0.0F, 1.0F); }

// exp(-2 pi hz / rate): the pole of a one-pole low-pass at `hz`.
float one_pole_coefficient(float hz, float rate) noexcept { return std::exp(-kTwoPi * hz / rate); }

// Amplitude decibels, hence the divisor 20: 0 dB gives 1, -20 dB gives 0.1 and 6 dB about 1.995.
// The input is not clamped, so large equaliser gains pass straight through.
float db_to_linear(float db) noexcept { return std::pow(10.0F, db / 20.0F); }

// The processor settings of each kind at one rate: what a new processor is
// built with and what a running one takes over in place.
struct Settings {
  float rate;  // the sample rate as a float

  float lowpass_cutoff(const model::EffectKind::LowPass& p) const { return core::clamp_finite(p.cutoff, 20.0F, 20000.0F); }
  // Depends on the rate alone and not on the delay time, so moving delay_ms never needs another
  // ring. Updater relies on this when it compares ring lengths. At 44100 Hz the length is 88216.
  std::size_t delay_ring() const { return core::sat_cast<std::size_t>(2.0F * rate) + 16; }
  SimpleDelay::Settings delay(const model::EffectKind::Delay& p) const {
    const std::size_t ring = delay_ring();
    // Truncates to whole samples: 250 ms at 44100 Hz gives 11025. A negative time becomes 0 here
    // and is raised to 1 below.
    std::size_t delay = core::sat_cast<std::size_t>(p.delay_ms / 1000.0F * rate);
    // These two bounds match the range the SimpleDelay constructor accepts, so it does not throw
    // for a delay built here. A delay of 0 or of the full ring length would put the read index on
    // the write index.
    if (delay < 1) delay = 1;
    if (delay > ring - 1) delay = ring - 1;
    // Feedback stays below 1 so that each echo is weaker than the one before and the ring cannot
    // build up without end.
    return {.ring_length = ring,
            .delay_samples = delay,
            .feedback = core::clamp_finite(p.feedback, 0.0F, 0.95F),
            .mix = clamp01(p.mix)};
  }
  // The threshold passes through unclamped. Attack or release times of zero or less are not
  // rejected, since time_constant_coefficient turns them into 0.
  SidechainDucker::Settings ducker(const model::EffectKind::SidechainDucker& p) const {
    return {.threshold = p.threshold,
            .amount = clamp01(p.amount),
            .attack = time_constant_coefficient(p.attack_ms, rate),
            .release = time_constant_coefficient(p.release_ms, rate)};
  }
  // The integer rate comes in as an argument because this struct holds only its float form.
  SimpleReverb::Settings reverb(const model::EffectKind::Reverb& p, std::uint32_t sample_rate) const {
    return {.room_size = clamp01(p.room_size),
            .damping = clamp01(p.damping),
            .mix = clamp01(p.mix),
            .sample_rate = sample_rate};
  }
  Eq3Band::Settings eq3(const model::EffectKind::Eq3& p) const {
    // A mid frequency of 1000 Hz at 48000 Hz gives a coefficient of about 0.877, and the fixed
    // 8000 Hz corner gives about 0.351.
    const float mid_hz = core::clamp_finite(p.mid_freq, 200.0F, 4000.0F);
    return {.low_gain = db_to_linear(p.low_gain),
            .mid_gain = db_to_linear(p.mid_gain),
            .high_gain = db_to_linear(p.high_gain),
            .mid_coefficient = one_pole_coefficient(mid_hz, rate),
            .high_coefficient = one_pole_coefficient(8000.0F, rate)};
  }
  FeedCompressor::Settings compressor(const model::EffectKind::Compressor& p) const {
    return {.threshold = core::clamp_finite(p.threshold, 0.01F, 1.0F),
            .ratio = core::clamp_finite(p.ratio, 1.0F, 20.0F),
            .attack = time_constant_coefficient(p.attack_ms, rate),
            .release = time_constant_coefficient(p.release_ms, rate),
            .makeup = core::clamp_finite(p.makeup, 0.5F, 4.0F)};
  }
  SimpleChorus::Settings chorus(const model::EffectKind::Chorus& p) const {
    const float depth_ms = core::clamp_finite(p.depth_ms, 1.0F, 20.0F);
    // The ring must outlast the deepest sweep, which SimpleChorus takes to 4 + 2 x depth samples.
    // With the 20 ms limit that is 0.04 x rate + 4, below the 0.05 x rate + 8 reserved here: 1924
    // of 2408 samples at 48000 Hz. Raising the depth limit means raising the ring length too.
    return {.ring_length = core::sat_cast<std::size_t>(0.05F * rate) + 8,
            .rate_hz = core::clamp_finite(p.rate_hz, 0.05F, 8.0F),
            .depth_samples = depth_ms / 1000.0F * rate,
            .mix = clamp01(p.mix),
            .sample_rate = rate};
  }
};

// Visitor that allocates the processor for each kind. std::visit needs a matching overload for
// every alternative, so a kind added to the variant must be handled both here and in Updater
// before the code compiles.
struct Builder {
  std::uint32_t sample_rate;
  Settings settings;
  // Only borrowed, which is enough because a Builder lives no longer than one make_processor call.
  const model::Tuning& tuning;

  EffectPtr operator()(const model::EffectKind::Gain& p) const { return std::make_unique<Gain>(p.gain); }

  EffectPtr operator()(const model::EffectKind::LowPass& p) const {
    // The clamped value feeds both the coefficient and the cutoff kept for display, so the two
    // agree.
    const float f = settings.lowpass_cutoff(p);
    return std::make_unique<OnePoleLP>(one_pole_coefficient(f, settings.rate), f);
  }

  EffectPtr operator()(const model::EffectKind::Delay& p) const {
    return std::make_unique<SimpleDelay>(settings.delay(p));
  }

  EffectPtr operator()(const model::EffectKind::Distortion& p) const {
    // Negative and NaN drive become 0; there is no upper limit.
    return std::make_unique<Distortion>(core::nan_max(p.drive, 0.0F), clamp01(p.mix));
  }

  EffectPtr operator()(const model::EffectKind::SidechainDucker& p) const {
    return std::make_unique<SidechainDucker>(settings.ducker(p));
  }

  EffectPtr operator()(const model::EffectKind::Reverb& p) const {
    return std::make_unique<SimpleReverb>(settings.reverb(p, sample_rate));
  }

  EffectPtr operator()(const model::EffectKind::Eq3& p) const { return std::make_unique<Eq3Band>(settings.eq3(p)); }

  EffectPtr operator()(const model::EffectKind::Compressor& p) const {
    return std::make_unique<FeedCompressor>(settings.compressor(p));
  }

  EffectPtr operator()(const model::EffectKind::Chorus& p) const {
    return std::make_unique<SimpleChorus>(settings.chorus(p));
  }

  EffectPtr operator()(const model::EffectKind::Autotune& p) const {
    // The parameters go in as they are, without passing through Settings, so no clamping happens
    // on this side.
    return std::make_unique<AutotuneProcessor>(p, tuning, sample_rate);
  }
};

// Hands new values to a running processor of the same kind.
struct Updater {
  Effect& fx;
  std::uint32_t sample_rate;
  Settings settings;

  template <class P>
  P* as() const noexcept {
    // The pointer form of dynamic_cast yields null on a mismatch, where a reference cast would
    // throw and end the program inside the noexcept update_processor. The overloads test for null
    // before they touch anything, which is how a wrong kind leaves the processor unchanged.
    return dynamic_cast<P*>(&fx);
  }

  bool operator()(const model::EffectKind::Gain& p) const {
    Gain* g = as<Gain>();
    if (g != nullptr) g->set_gain(p.gain);
    return g != nullptr;
  }
  bool operator()(const model::EffectKind::LowPass& p) const {
    OnePoleLP* lp = as<OnePoleLP>();
    if (lp == nullptr) return false;
    const float f = settings.lowpass_cutoff(p);
    lp->set_cutoff(one_pole_coefficient(f, settings.rate), f);
    return true;
  }
  bool operator()(const model::EffectKind::Delay& p) const {
    SimpleDelay* d = as<SimpleDelay>();
    // A different ring length means the processor was built at another rate, and matching it would
    // need an allocation. So a delay built at 44100 Hz (88216 samples) refuses an update at 48000
    // Hz (96016) and keeps its old values.
    if (d == nullptr || d->ring_length() != settings.delay_ring()) return false;
    const SimpleDelay::Settings s = settings.delay(p);
    return d->set(s.delay_samples, s.feedback, s.mix);
  }
  bool operator()(const model::EffectKind::Distortion& p) const {
    Distortion* d = as<Distortion>();
    if (d != nullptr) d->set(core::nan_max(p.drive, 0.0F), clamp01(p.mix));
    return d != nullptr;
  }
  bool operator()(const model::EffectKind::SidechainDucker& p) const {
    SidechainDucker* d = as<SidechainDucker>();
    if (d != nullptr) d->set_settings(settings.ducker(p));
    return d != nullptr;
  }
  bool operator()(const model::EffectKind::Reverb& p) const {
    SimpleReverb* r = as<SimpleReverb>();
    if (r != nullptr) r->set(settings.reverb(p, sample_rate));
    return r != nullptr;
  }
  bool operator()(const model::EffectKind::Eq3& p) const {
    Eq3Band* e = as<Eq3Band>();
    if (e != nullptr) e->set_settings(settings.eq3(p));
    return e != nullptr;
  }
  bool operator()(const model::EffectKind::Compressor& p) const {
    FeedCompressor* c = as<FeedCompressor>();
    if (c != nullptr) c->set_settings(settings.compressor(p));
    return c != nullptr;
  }
  bool operator()(const model::EffectKind::Chorus& p) const {
    SimpleChorus* c = as<SimpleChorus>();
    if (c == nullptr) return false;
    const SimpleChorus::Settings s = settings.chorus(p);
    // The ring length and sample rate in s are not passed on. The depth is already in samples of
    // the given rate, so that rate must be the one the processor was built with.
    c->set(s.rate_hz, s.depth_samples, s.mix);
    return true;
  }
  bool operator()(const model::EffectKind::Autotune& p) const {
    AutotuneProcessor* a = as<AutotuneProcessor>();
    if (a != nullptr) a->set_params(p);
    return a != nullptr;
  }
};

}  // namespace

float time_constant_coefficient(float ms, float sample_rate) noexcept {
  // Written as a negated comparison so that NaN also takes this branch; a test for ms <= 0 would
  // let it through to the exponential.
  if (!(ms > 0.0F)) return 0.0F;
  // The divisor is the time constant in samples, after which 1/e of the distance to the target
  // remains. For 1 ms at 48000 Hz that is 48 samples and a coefficient of about 0.9794.
  return std::exp(-1.0F / (ms / 1000.0F * sample_rate));
}

EffectPtr make_processor(const model::EffectKind& kind, std::uint32_t sample_rate, const model::Tuning& tuning) {
  const Builder builder{sample_rate, Settings{static_cast<float>(sample_rate)}, tuning};
  return std::visit(builder, static_cast<const model::EffectKindVariant&>(kind));
}

bool update_processor(Effect& processor, const model::EffectKind& kind, std::uint32_t sample_rate) noexcept {
  // Holds a reference to the running processor, so the overloads change it in place.
  const Updater updater{processor, sample_rate, Settings{static_cast<float>(sample_rate)}};
  return std::visit(updater, static_cast<const model::EffectKindVariant&>(kind));
}

}  // namespace quorindel::dsp
