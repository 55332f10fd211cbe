#pragma once
// Effect-chain records: what one built-in effect slot of a chain holds in the
// document (instrument racks, buses, the master channel and the two send
// returns). The running processors are built from these records elsewhere
// (dsp::make_processor); the records are plain values, copied into undo
// snapshots and engine commands.
//
//   EffectModel slot{.kind = EffectKind::Delay{.delay_ms = 350.0f, .mix = 0.25f}};
//   write_json(slot.kind) ==
//     {"Delay": {"delay_ms": 350.0, "feedback": 0.30000001192092896,
//                "mix": 0.25, "sync_beats": 1.0, "tempo_sync": false}}
//
// The member defaults are the parameters a new slot gets from the instrument
// rack's add buttons (gain 1, cutoff 800 Hz, ...); reading JSON fills only the
// four optional fields (Delay's tempo_sync/sync_beats, Autotune's
// reference_hz/offline_hq) with their defaults and requires every other field.
//
// [SECTION] AutotuneSnapMode
// [SECTION] EffectKind parameter records
// [SECTION] EffectKind
// [SECTION] Parameter tables
// [SECTION] SidechainSource
// [SECTION] EffectModel and chains
// [SECTION] JSON

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/json_fwd.hpp"

namespace quorindel::model {

// [SECTION] AutotuneSnapMode ---------------------------------------------------

// What pitch correction snaps to. Chromatic: 100-cent steps; ScaleOnly and
// CustomTuning: the equal-step grid of the slot's tuning (they behave alike).
// JSON: "Chromatic", "ScaleOnly", "CustomTuning".
enum class AutotuneSnapMode : std::uint8_t { Chromatic = 0, ScaleOnly = 1, CustomTuning = 2 };

// [SECTION] EffectKind parameter records ---------------------------------------

// Every parameter is a 32-bit float unless it is a flag. Values are stored as
// the user set them; the processors clamp them when they are built.
namespace effect_kinds {

struct Gain {
  float gain = 1.0f;  // linear factor
  friend bool operator==(const Gain&, const Gain&) = default;
};

struct LowPass {
  float cutoff = 800.0f;    // Hz
  float resonance = 0.2f;   // kept in the document and files; does not change the sound
  friend bool operator==(const LowPass&, const LowPass&) = default;
};

struct Delay {
  float delay_ms = 180.0f;  // ms; the processor takes its time from this alone
  float feedback = 0.3f;    // 0..0.95 after clamping
  float mix = 0.35f;        // wet share 0..1
  bool tempo_sync = false;  // carried unchanged (JSON default false)
  float sync_beats = 1.0f;  // beats, carried unchanged (JSON default 1.0)
  friend bool operator==(const Delay&, const Delay&) = default;
};

struct Distortion {
  float drive = 1.8f;  // input gain before the waveshaper
  float mix = 0.5f;    // wet share 0..1
  friend bool operator==(const Distortion&, const Distortion&) = default;
};

struct SidechainDucker {
  float threshold = 0.2f;     // linear level
  float amount = 0.8f;        // depth of ducking 0..1
  float attack_ms = 5.0f;
  float release_ms = 120.0f;
  friend bool operator==(const SidechainDucker&, const SidechainDucker&) = default;
};

struct Reverb {
  float room_size = 0.7f;  // 0..1
  float damping = 0.4f;    // 0..1
  float mix = 0.3f;        // wet share 0..1
  friend bool operator==(const Reverb&, const Reverb&) = default;
};

struct Eq3 {
  float low_gain = 0.0f;     // dB
  float mid_gain = 0.0f;     // dB
  float high_gain = 0.0f;    // dB
  float mid_freq = 1000.0f;  // Hz
  friend bool operator==(const Eq3&, const Eq3&) = default;
};

struct Compressor {
  float threshold = 0.25f;  // linear level
  float ratio = 4.0f;
  float attack_ms = 5.0f;
  float release_ms = 80.0f;
  float makeup = 1.0f;      // linear factor
  friend bool operator==(const Compressor&, const Compressor&) = default;
};

struct Chorus {
  float rate_hz = 0.8f;
  float depth_ms = 6.0f;
  float mix = 0.4f;  // wet share 0..1
  friend bool operator==(const Chorus&, const Chorus&) = default;
};

// Real-time pitch correction.
struct Autotune {
  float retune_speed = 50.0f;      // percent 0..100
  float amount = 100.0f;           // percent 0..100
  float humanize = 8.0f;           // percent 0..100
  float formant_preserve = 0.75f;  // 0..1
  float formant_shift = 0.0f;      // semitones
  AutotuneSnapMode snap_mode = AutotuneSnapMode::ScaleOnly;
  float reference_hz = 440.0f;     // Hz (JSON default 440.0)
  bool offline_hq = false;         // analysis resolution of the audio editor's pitch curve (JSON default false)
  friend bool operator==(const Autotune&, const Autotune&) = default;
};

}  // namespace effect_kinds

// [SECTION] EffectKind ----------------------------------------------------------

using EffectKindVariant =
    std::variant<effect_kinds::Gain, effect_kinds::LowPass, effect_kinds::Delay, effect_kinds::Distortion,
                 effect_kinds::SidechainDucker, effect_kinds::Reverb, effect_kinds::Eq3,
                 effect_kinds::Compressor, effect_kinds::Chorus, effect_kinds::Autotune>;

// One built-in effect and its parameters. The alternative order is fixed and
// is the variant index: Gain 0, LowPass 1, Delay 2, Distortion 3,
// SidechainDucker 4, Reverb 5, Eq3 6, Compressor 7, Chorus 8, Autotune 9.
// It is a std::variant: use std::visit, std::get_if, index().
// A default EffectKind is Gain with gain 1.
struct EffectKind : EffectKindVariant {
  using Gain = effect_kinds::Gain;
  using LowPass = effect_kinds::LowPass;
  using Delay = effect_kinds::Delay;
  using Distortion = effect_kinds::Distortion;
  using SidechainDucker = effect_kinds::SidechainDucker;
  using Reverb = effect_kinds::Reverb;
  using Eq3 = effect_kinds::Eq3;
  using Compressor = effect_kinds::Compressor;
  using Chorus = effect_kinds::Chorus;
  using Autotune = effect_kinds::Autotune;

  using EffectKindVariant::EffectKindVariant;
  using EffectKindVariant::operator=;

  friend bool operator==(const EffectKind& a, const EffectKind& b) {
    return static_cast<const EffectKindVariant&>(a) == static_cast<const EffectKindVariant&>(b);
  }
};

inline constexpr std::size_t kEffectKindCount = std::variant_size_v<EffectKindVariant>;

// The variant's name as written in files: "Gain", "LowPass", ..., "Autotune".
std::string_view effect_kind_name(const EffectKind& kind) noexcept;

// [SECTION] Parameter tables ------------------------------------------------------
//
// Each kind's parameters in declaration order as (file key, member) pairs: the
// one list that the JSON form and every walk over the parameters use, so a new
// parameter is added here once. `optional_in_file` marks the four fields that
// a file may leave out (they then keep their member default).

template <class P, class M>
struct EffectParam {
  std::string_view name;
  M P::*member;
  bool optional_in_file = false;
};

template <class P>
struct EffectParamTable;

#define QUORINDEL_EFFECT_PARAMS(Kind, ...)                                         \
  template <>                                                                      \
  struct EffectParamTable<effect_kinds::Kind> {                                    \
    using K = effect_kinds::Kind;                                                  \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);                   \
  }

QUORINDEL_EFFECT_PARAMS(Gain, EffectParam<K, float>{"gain", &K::gain});
QUORINDEL_EFFECT_PARAMS(LowPass, EffectParam<K, float>{"cutoff", &K::cutoff},
                        EffectParam<K, float>{"resonance", &K::resonance});
QUORINDEL_EFFECT_PARAMS(Delay, EffectParam<K, float>{"delay_ms", &K::delay_ms},
                        EffectParam<K, float>{"feedback", &K::feedback}, EffectParam<K, float>{"mix", &K::mix},
                        EffectParam<K, bool>{"tempo_sync", &K::tempo_sync, true},
                        EffectParam<K, float>{"sync_beats", &K::sync_beats, true});
QUORINDEL_EFFECT_PARAMS(Distortion, EffectParam<K, float>{"drive", &K::drive}, EffectParam<K, float>{"mix", &K::mix});
QUORINDEL_EFFECT_PARAMS(SidechainDucker, EffectParam<K, float>{"threshold", &K::threshold},
                        EffectParam<K, float>{"amount", &K::amount}, EffectParam<K, float>{"attack_ms", &K::attack_ms},
                        EffectParam<K, float>{"release_ms", &K::release_ms});
QUORINDEL_EFFECT_PARAMS(Reverb, EffectParam<K, float>{"room_size", &K::room_size},
                        EffectParam<K, float>{"damping", &K::damping}, EffectParam<K, float>{"mix", &K::mix});
QUORINDEL_EFFECT_PARAMS(Eq3, EffectParam<K, float>{"low_gain", &K::low_gain},
                        EffectParam<K, float>{"mid_gain", &K::mid_gain},
                        EffectParam<K, float>{"high_gain", &K::high_gain},
                        EffectParam<K, float>{"mid_freq", &K::mid_freq});
QUORINDEL_EFFECT_PARAMS(Compressor, EffectParam<K, float>{"threshold", &K::threshold},
                        EffectParam<K, float>{"ratio", &K::ratio}, EffectParam<K, float>{"attack_ms", &K::attack_ms},
                        EffectParam<K, float>{"release_ms", &K::release_ms},
                        EffectParam<K, float>{"makeup", &K::makeup});
QUORINDEL_EFFECT_PARAMS(Chorus, EffectParam<K, float>{"rate_hz", &K::rate_hz},
                        EffectParam<K, float>{"depth_ms", &K::depth_ms}, EffectParam<K, float>{"mix", &K::mix});
QUORINDEL_EFFECT_PARAMS(Autotune, EffectParam<K, float>{"retune_speed", &K::retune_speed},
                        EffectParam<K, float>{"amount", &K::amount}, EffectParam<K, float>{"humanize", &K::humanize},
                        EffectParam<K, float>{"formant_preserve", &K::formant_preserve},
                        EffectParam<K, float>{"formant_shift", &K::formant_shift},
                        EffectParam<K, AutotuneSnapMode>{"snap_mode", &K::snap_mode},
                        EffectParam<K, float>{"reference_hz", &K::reference_hz, true},
                        EffectParam<K, bool>{"offline_hq", &K::offline_hq, true});

#undef QUORINDEL_EFFECT_PARAMS

// Calls f(param) for every EffectParam of kind P, in declaration order.
template <class P, class F>
constexpr void for_each_effect_param(F&& f) {
  std::apply([&](const auto&... param) { (f(param), ...); }, EffectParamTable<P>::fields);
}

// [SECTION] SidechainSource -----------------------------------------------------

namespace sidechain_sources {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Instrument {
  std::uint64_t id = 0;  // instrument id
  friend bool operator==(const Instrument&, const Instrument&) = default;
};
struct Bus {
  std::uint64_t id = 0;  // bus id
  friend bool operator==(const Bus&, const Bus&) = default;
};
struct Master {
  friend bool operator==(const Master&, const Master&) = default;
};
}  // namespace sidechain_sources

using SidechainSourceVariant = std::variant<sidechain_sources::None, sidechain_sources::Instrument,
                                            sidechain_sources::Bus, sidechain_sources::Master>;

// Where the side-chain frame of a slot comes from; the mixer resolves it.
// Default None. JSON: "None", "Master", {"Instrument": id}, {"Bus": id}.
struct SidechainSource : SidechainSourceVariant {
  using None = sidechain_sources::None;
  using Instrument = sidechain_sources::Instrument;
  using Bus = sidechain_sources::Bus;
  using Master = sidechain_sources::Master;

  using SidechainSourceVariant::SidechainSourceVariant;
  using SidechainSourceVariant::operator=;

  bool is_none() const noexcept { return std::holds_alternative<None>(*this); }

  friend bool operator==(const SidechainSource& a, const SidechainSource& b) {
    return static_cast<const SidechainSourceVariant&>(a) == static_cast<const SidechainSourceVariant&>(b);
  }
};

// [SECTION] EffectModel and chains ------------------------------------------------

// One slot of an effect chain. A disabled slot stays in the chain and in
// files, but no processor is made for it.
struct EffectModel {
  EffectKind kind{};
  bool enabled = true;
  SidechainSource sidechain_source{};  // None by default

  friend bool operator==(const EffectModel&, const EffectModel&) = default;
};

// Processors run in list order. JSON: an array of EffectModel; one element that
// fails to read fails the whole array.
using EffectChain = std::vector<EffectModel>;

// [SECTION] JSON --------------------------------------------------------------------
//
// EffectKind: {"<Variant>": {fields...}}; the payload must be an object.
// EffectModel: {"enabled", "kind", "sidechain_source"} ("sidechain_source" may
// be missing: None), or an array [kind, enabled] / [kind, enabled, source].
// Reading throws core::JsonError.

core::Json to_json_value(AutotuneSnapMode mode);
void from_json_value(const core::Json& value, AutotuneSnapMode& mode);
core::Json to_json_value(const EffectKind& kind);
void from_json_value(const core::Json& value, EffectKind& kind);
core::Json to_json_value(const SidechainSource& source);
void from_json_value(const core::Json& value, SidechainSource& source);
core::Json to_json_value(const EffectModel& slot);
void from_json_value(const core::Json& value, EffectModel& slot);

}  // namespace quorindel::model
