#include "model/effect_model.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/json_record.hpp"

// [SECTION] names
// [SECTION] EffectKind JSON
// [SECTION] SidechainSource, AutotuneSnapMode and EffectModel JSON

namespace quorindel::model {

using core::Json;
using core::RecordReader;
using core::RecordWriter;

// [SECTION] names -------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, kEffectKindCount> kKindNames{
    "Gain", "LowPass", "Delay", "Distortion", "SidechainDucker",
    "Reverb", "Eq3", "Compressor", "Chorus", "Autotune"};

constexpr std::array<std::pair<std::string_view, AutotuneSnapMode>, 3> kSnapModes{{
    {"Chromatic", AutotuneSnapMode::Chromatic},
    {"ScaleOnly", AutotuneSnapMode::ScaleOnly},
    {"CustomTuning", AutotuneSnapMode::CustomTuning},
}};

constexpr std::array<std::string_view, 4> kSourceNames{"None", "Instrument", "Bus", "Master"};

}  // namespace

std::string_view effect_kind_name(const EffectKind& kind) noexcept { return kKindNames.at(kind.index()); }

// [SECTION] EffectKind JSON -------------------------------------------------------------

namespace {

using namespace effect_kinds;

Json write_fields(const Gain& p) { return RecordWriter().field("gain", p.gain).take(); }
Json write_fields(const LowPass& p) {
  return RecordWriter().field("cutoff", p.cutoff).field("resonance", p.resonance).take();
}
Json write_fields(const Delay& p) {
  return RecordWriter()
      .field("delay_ms", p.delay_ms)
      .field("feedback", p.feedback)
      .field("mix", p.mix)
      .field("tempo_sync", p.tempo_sync)
      .field("sync_beats", p.sync_beats)
      .take();
}
Json write_fields(const Distortion& p) { return RecordWriter().field("drive", p.drive).field("mix", p.mix).take(); }
Json write_fields(const SidechainDucker& p) {
  return RecordWriter()
      .field("threshold", p.threshold)
      .field("amount", p.amount)
      .field("attack_ms", p.attack_ms)
      .field("release_ms", p.release_ms)
      .take();
}
Json write_fields(const Reverb& p) {
  return RecordWriter().field("room_size", p.room_size).field("damping", p.damping).field("mix", p.mix).take();
}
Json write_fields(const Eq3& p) {
  return RecordWriter()
      .field("low_gain", p.low_gain)
      .field("mid_gain", p.mid_gain)
      .field("high_gain", p.high_gain)
      .field("mid_freq", p.mid_freq)
      .take();
}
Json write_fields(const Compressor& p) {
  return RecordWriter()
      .field("threshold", p.threshold)
      .field("ratio", p.ratio)
      .field("attack_ms", p.attack_ms)
      .field("release_ms", p.release_ms)
      .field("makeup", p.makeup)
      .take();
}
Json write_fields(const Chorus& p) {
  return RecordWriter().field("rate_hz", p.rate_hz).field("depth_ms", p.depth_ms).field("mix", p.mix).take();
}
Json write_fields(const Autotune& p) {
  return RecordWriter()
      .field("retune_speed", p.retune_speed)
      .field("amount", p.amount)
      .field("humanize", p.humanize)
      .field("formant_preserve", p.formant_preserve)
      .field("formant_shift", p.formant_shift)
      .field("snap_mode", p.snap_mode)
      .field("reference_hz", p.reference_hz)
      .field("offline_hq", p.offline_hq)
      .take();
}

// A variant's payload is an object of its fields (the array form of a record
// is not taken for a variant payload).
void require_object(const Json& payload, std::string_view variant) {
  if (!payload.is_object()) core::throw_invalid_type(payload, "struct variant EffectKind::" + std::string(variant));
}

void read_fields(const Json& v, Gain& p) {
  static constexpr std::array<std::string_view, 1> kFields{"gain"};
  RecordReader r(v, "Gain", kFields);
  p.gain = r.required<float>("gain");
}
void read_fields(const Json& v, LowPass& p) {
  static constexpr std::array<std::string_view, 2> kFields{"cutoff", "resonance"};
  RecordReader r(v, "LowPass", kFields);
  p.cutoff = r.required<float>("cutoff");
  p.resonance = r.required<float>("resonance");
}
void read_fields(const Json& v, Delay& p) {
  static constexpr std::array<std::string_view, 5> kFields{"delay_ms", "feedback", "mix", "tempo_sync",
                                                           "sync_beats"};
  RecordReader r(v, "Delay", kFields);
  p.delay_ms = r.required<float>("delay_ms");
  p.feedback = r.required<float>("feedback");
  p.mix = r.required<float>("mix");
  p.tempo_sync = r.or_default<bool>("tempo_sync", false);
  p.sync_beats = r.or_default<float>("sync_beats", 1.0f);
}
void read_fields(const Json& v, Distortion& p) {
  static constexpr std::array<std::string_view, 2> kFields{"drive", "mix"};
  RecordReader r(v, "Distortion", kFields);
  p.drive = r.required<float>("drive");
  p.mix = r.required<float>("mix");
}
void read_fields(const Json& v, SidechainDucker& p) {
  static constexpr std::array<std::string_view, 4> kFields{"threshold", "amount", "attack_ms", "release_ms"};
  RecordReader r(v, "SidechainDucker", kFields);
  p.threshold = r.required<float>("threshold");
  p.amount = r.required<float>("amount");
  p.attack_ms = r.required<float>("attack_ms");
  p.release_ms = r.required<float>("release_ms");
}
void read_fields(const Json& v, Reverb& p) {
  static constexpr std::array<std::string_view, 3> kFields{"room_size", "damping", "mix"};
  RecordReader r(v, "Reverb", kFields);
  p.room_size = r.required<float>("room_size");
  p.damping = r.required<float>("damping");
  p.mix = r.required<float>("mix");
}
void read_fields(const Json& v, Eq3& p) {
  static constexpr std::array<std::string_view, 4> kFields{"low_gain", "mid_gain", "high_gain", "mid_freq"};
  RecordReader r(v, "Eq3", kFields);
  p.low_gain = r.required<float>("low_gain");
  p.mid_gain = r.required<float>("mid_gain");
  p.high_gain = r.required<float>("high_gain");
  p.mid_freq = r.required<float>("mid_freq");
}
void read_fields(const Json& v, Compressor& p) {
  static constexpr std::array<std::string_view, 5> kFields{"threshold", "ratio", "attack_ms", "release_ms",
                                                           "makeup"};
  RecordReader r(v, "Compressor", kFields);
  p.threshold = r.required<float>("threshold");
  p.ratio = r.required<float>("ratio");
  p.attack_ms = r.required<float>("attack_ms");
  p.release_ms = r.required<float>("release_ms");
  p.makeup = r.required<float>("makeup");
}
void read_fields(const Json& v, Chorus& p) {
  static constexpr std::array<std::string_view, 3> kFields{"rate_hz", "depth_ms", "mix"};
  RecordReader r(v, "Chorus", kFields);
  p.rate_hz = r.required<float>("rate_hz");
  p.depth_ms = r.required<float>("depth_ms");
  p.mix = r.required<float>("mix");
}
void read_fields(const Json& v, Autotune& p) {
  static constexpr std::array<std::string_view, 8> kFields{
      "retune_speed", "amount", "humanize", "formant_preserve", "formant_shift", "snap_mode", "reference_hz",
      "offline_hq"};
  RecordReader r(v, "Autotune", kFields);
  p.retune_speed = r.required<float>("retune_speed");
  p.amount = r.required<float>("amount");
  p.humanize = r.required<float>("humanize");
  p.formant_preserve = r.required<float>("formant_preserve");
  p.formant_shift = r.required<float>("formant_shift");
  p.snap_mode = r.required<AutotuneSnapMode>("snap_mode");
  p.reference_hz = r.or_default<float>("reference_hz", 440.0f);
  p.offline_hq = r.or_default<bool>("offline_hq", false);
}

// Reads alternative I (and the ones after it) when `name` matches.
template <std::size_t I = 0>
bool read_kind(std::string_view name, const Json& payload, EffectKind& out) {
  if constexpr (I == kEffectKindCount) {
    return false;
  } else {
    if (name == kKindNames[I]) {
      require_object(payload, name);
      std::variant_alternative_t<I, EffectKindVariant> params;
      read_fields(payload, params);
      out = params;
      return true;
    }
    return read_kind<I + 1>(name, payload, out);
  }
}

}  // namespace

Json to_json_value(const EffectKind& kind) {
  return core::write_tagged(effect_kind_name(kind),
                            std::visit([](const auto& p) { return write_fields(p); },
                                       static_cast<const EffectKindVariant&>(kind)));
}

void from_json_value(const Json& value, EffectKind& kind) {
  const core::TaggedValue t = core::read_tagged(value, "EffectKind");
  bool known = false;
  for (const std::string_view n : kKindNames) known = known || n == t.name;
  if (!known) core::throw_unknown_variant(t.name, kKindNames);
  if (t.payload == nullptr) {
    throw core::JsonError("invalid type: unit variant, expected struct variant EffectKind::" + t.name);
  }
  read_kind(t.name, *t.payload, kind);
}

// [SECTION] SidechainSource, AutotuneSnapMode and EffectModel JSON ----------------------

Json to_json_value(AutotuneSnapMode mode) { return core::write_unit_enum(mode, kSnapModes); }

void from_json_value(const Json& value, AutotuneSnapMode& mode) {
  mode = core::read_unit_enum(value, "AutotuneSnapMode", kSnapModes);
}

Json to_json_value(const SidechainSource& source) {
  return std::visit(
      [](const auto& s) -> Json {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, SidechainSource::None>) return core::write_tagged("None");
        if constexpr (std::is_same_v<S, SidechainSource::Master>) return core::write_tagged("Master");
        if constexpr (std::is_same_v<S, SidechainSource::Instrument>) {
          return core::write_tagged("Instrument", core::write_json(s.id));
        }
        if constexpr (std::is_same_v<S, SidechainSource::Bus>) return core::write_tagged("Bus", core::write_json(s.id));
      },
      static_cast<const SidechainSourceVariant&>(source));
}

void from_json_value(const Json& value, SidechainSource& source) {
  const core::TaggedValue t = core::read_tagged(value, "SidechainSource");
  const bool unit = t.payload == nullptr || t.payload->is_null();
  if (t.name == "None" || t.name == "Master") {
    if (!unit) core::throw_invalid_type(*t.payload, "unit variant");
    source = t.name == "None" ? SidechainSource{SidechainSource::None{}} : SidechainSource{SidechainSource::Master{}};
    return;
  }
  if (t.name == "Instrument" || t.name == "Bus") {
    if (t.payload == nullptr) {
      throw core::JsonError("invalid type: unit variant, expected newtype variant SidechainSource::" + t.name);
    }
    const auto id = core::read_json<std::uint64_t>(*t.payload);
    source = t.name == "Bus" ? SidechainSource{SidechainSource::Bus{id}}
                             : SidechainSource{SidechainSource::Instrument{id}};
    return;
  }
  core::throw_unknown_variant(t.name, kSourceNames);
}

Json to_json_value(const EffectModel& slot) {
  return RecordWriter()
      .field("kind", slot.kind)
      .field("enabled", slot.enabled)
      .field("sidechain_source", slot.sidechain_source)
      .take();
}

void from_json_value(const Json& value, EffectModel& slot) {
  static constexpr std::array<std::string_view, 3> kFields{"kind", "enabled", "sidechain_source"};
  RecordReader r(value, "EffectModel", kFields);
  slot.kind = r.required<EffectKind>("kind");
  slot.enabled = r.required<bool>("enabled");
  slot.sidechain_source = r.or_default<SidechainSource>("sidechain_source", SidechainSource{});
}

}  // namespace quorindel::model
