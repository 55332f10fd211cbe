/*
 * Converts effect-chain slots to and from JSON. Writing goes from a slot to its tagged effect and
 * from there to a record of parameters, with both directions walking the same per-kind parameter
 * tables so that keys and members stay paired. Reading an effect first settles the variant name,
 * then the shape of the payload, then the fields, and stores the result only once all of them have
 * been read. Side-chain sources use the same tagged form, but their payload is either absent or a
 * single id.
 */
#include "model/effect_model.hpp"

#include <array>
#include <string>
#include <tuple>
#include <type_traits>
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

// Must follow the alternative order of EffectKindVariant, because names are looked up by variant
// index: a Delay has index 2 and so gets the third entry. Reordering one list alone would write
// and read effects under the wrong name.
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

// The keys of kind P in declaration order (the array form's order).
template <class P>
constexpr auto param_names() {
  // Sized from the kind's parameter table, so the walk below fills every entry exactly: five for
  // Delay, eight for Autotune.
  std::array<std::string_view, std::tuple_size_v<decltype(EffectParamTable<P>::fields)>> names{};
  std::size_t i = 0;
  for_each_effect_param<P>([&](const auto& param) { names[i++] = param.name; });
  return names;
}

template <class P>
constexpr auto kParamNames = param_names<P>();

template <class P>
Json write_fields(const P& params) {
  RecordWriter w;
  for_each_effect_param<P>([&](const auto& param) { w.field(param.name, params.*param.member); });
  return w.take();
}

// `params` starts with its member defaults, which are also the defaults of the
// fields a file may leave out.
template <class P>
void read_fields(const Json& v, std::string_view record_name, P& params) {
  const RecordReader r(v, record_name, kParamNames<P>);
  for_each_effect_param<P>([&](const auto& param) {
    auto& field = params.*param.member;
    using M = std::remove_cvref_t<decltype(field)>;
    // The current value of the field serves as its default. A Delay without "sync_beats" keeps
    // 1.0, while one without "mix" is an error.
    field = param.optional_in_file ? r.or_default<M>(param.name, field) : r.required<M>(param.name);
  });
}

// A variant's payload is an object of its fields (the array form of a record
// is not taken for a variant payload).
void require_object(const Json& payload, std::string_view variant) {
  // Checked before the fields are read, since the record reader would also accept an array here.
  if (!payload.is_object()) core::throw_invalid_type(payload, "struct variant EffectKind::" + std::string(variant));
}

// Reads alternative I (and the ones after it) when `name` matches.
template <std::size_t I = 0>
bool read_kind(std::string_view name, const Json& payload, EffectKind& out) {
  // Ends the recursion. It has to be `if constexpr`, as index kEffectKindCount has no variant
  // alternative and the other branch would not compile for it.
  if constexpr (I == kEffectKindCount) {
    return false;
  } else {
    if (name == kKindNames[I]) {
      require_object(payload, name);
      // Filled as a separate value, so a field that throws leaves `out` as it was.
      std::variant_alternative_t<I, EffectKindVariant> params;
      read_fields(payload, kKindNames[I], params);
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
  // Checking the name first makes an unknown effect report the list of valid names, even when it
  // has no payload. It also means read_kind always finds a match, so its result can be ignored.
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
  // A missing payload and an explicit null count the same, so "Master" and {"Master": null} both
  // read as Master.
  const bool unit = t.payload == nullptr || t.payload->is_null();
  if (t.name == "None" || t.name == "Master") {
    // Dereferencing is valid here because a null pointer already counts as unit.
    if (!unit) core::throw_invalid_type(*t.payload, "unit variant");
    source = t.name == "None" ? SidechainSource{SidechainSource::None{}} : SidechainSource{SidechainSource::Master{}};
    return;
  }
  if (t.name == "Instrument" || t.name == "Bus") {
    if (t.payload == nullptr) {
      throw core::JsonError("invalid type: unit variant, expected newtype variant SidechainSource::" + t.name);
    }
    // Read before `source` is assigned, so a bad id leaves the old source in place.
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
  // The order matters: it is also the order of the array form, [kind, enabled, source].
  static constexpr std::array<std::string_view, 3> kFields{"kind", "enabled", "sidechain_source"};
  RecordReader r(value, "EffectModel", kFields);
  slot.kind = r.required<EffectKind>("kind");
  slot.enabled = r.required<bool>("enabled");
  // A missing source resets the slot to None instead of keeping what it held before.
  slot.sidechain_source = r.or_default<SidechainSource>("sidechain_source", SidechainSource{});
}

}  // namespace quorindel::model
