// [SECTION] settings and lookup
// [SECTION] JSON, strict
// [SECTION] JSON, lenient
#include "model/instrument.hpp"

#include "core/json_lenient.hpp"
#include "core/json_record.hpp"

namespace quorindel::model {

// [SECTION] settings and lookup -------------------------------------------------

MicrotonalMidiSettings Instrument::midi_settings() const noexcept {
  MicrotonalMidiSettings s;
  s.bend_range_cents = midi_bend_range_cents;
  s.reference_hz = 440.0f;
  s.root_note = midi_root;
  s.mode = microtonal_midi_mode;
  return s;
}

const Instrument* instrument_by_id(std::span<const Instrument> instruments, std::uint64_t id) noexcept {
  for (const Instrument& i : instruments)
    if (i.id == id) return &i;
  return nullptr;
}

Instrument* instrument_by_id(std::vector<Instrument>& instruments, std::uint64_t id) noexcept {
  for (Instrument& i : instruments)
    if (i.id == id) return &i;
  return nullptr;
}

std::optional<std::size_t> instrument_index_by_id(std::span<const Instrument> instruments,
                                                  std::uint64_t id) noexcept {
  for (std::size_t k = 0; k < instruments.size(); ++k)
    if (instruments[k].id == id) return k;
  return std::nullopt;
}

// [SECTION] JSON, strict ----------------------------------------------------------

core::Json to_json_value(const Instrument& instrument) {
  return core::RecordWriter()
      .field("id", instrument.id)
      .field("name", instrument.name)
      .field("color", instrument.color)
      .field("volume", instrument.volume)
      .field("pan", instrument.pan)
      .field("is_muted", instrument.is_muted)
      .field("is_solo", instrument.is_solo)
      .field("sample_id", instrument.sample_id)
      .field("tuning", instrument.tuning)
      .field("effects", instrument.effects)
      .field("plugin_inserts", instrument.plugin_inserts)
      .field("plugin_instrument", instrument.plugin_instrument)
      .field("microtonal_midi_mode", instrument.microtonal_midi_mode)
      .field("midi_bend_range_cents", instrument.midi_bend_range_cents)
      .field("midi_root", instrument.midi_root)
      .field("send_levels", instrument.send_levels)
      .field("output_bus", instrument.output_bus)
      .field("is_frozen", instrument.is_frozen)
      .field("frozen_audio_clip", instrument.frozen_audio_clip)
      .take();
}

void from_json_value(const core::Json& value, Instrument& instrument) {
  const core::RecordReader r(value, "Instrument", kInstrumentFields);
  Instrument out;
  out.id = r.required<std::uint64_t>("id");
  out.name = r.required<std::string>("name");
  out.color = r.required<Rgb>("color");
  out.volume = r.required<float>("volume");
  out.pan = r.required<float>("pan");
  out.is_muted = r.required<bool>("is_muted");
  out.is_solo = r.required<bool>("is_solo");
  out.sample_id = r.optional<SampleId>("sample_id");
  out.tuning = r.required<Tuning>("tuning");
  out.effects = r.required<EffectChain>("effects");
  out.plugin_inserts = r.required<std::vector<HostedPlugin>>("plugin_inserts");
  out.plugin_instrument = r.optional<HostedPlugin>("plugin_instrument");
  out.microtonal_midi_mode = r.required<MicrotonalMidiMode>("microtonal_midi_mode");
  out.midi_bend_range_cents = r.required<float>("midi_bend_range_cents");
  out.midi_root = r.required<std::uint8_t>("midi_root");
  out.send_levels = r.required<std::array<float, kSendCount>>("send_levels");
  out.output_bus = r.optional<std::uint64_t>("output_bus");
  out.is_frozen = r.required<bool>("is_frozen");
  out.frozen_audio_clip = r.optional<std::size_t>("frozen_audio_clip");
  instrument = std::move(out);  // a failed read leaves the caller's value as it was
}

// [SECTION] JSON, lenient ---------------------------------------------------------

std::array<float, kSendCount> lenient_send_levels(const core::Json& value) {
  std::array<float, kSendCount> out{0.0f, 0.0f};
  if (!value.is_array() || value.size() < kSendCount) return out;
  for (std::size_t i = 0; i < kSendCount; ++i) out[i] = core::lenient_f32(value[i]).value_or(0.0f);
  return out;
}

Instrument read_instrument_lenient(const core::Json& value) {
  // Every default of the record is the reader's default, except the colour.
  Instrument out;
  out.color = kReadDefaultColor;
  const Instrument d = out;
  const auto member = [&](std::string_view key) { return core::lenient_member(value, key); };
  if (const auto* v = member("id")) out.id = core::lenient_u64(*v).value_or(d.id);
  if (const auto* v = member("name")) out.name = core::lenient_text(*v).value_or(d.name);
  if (const auto* v = member("color")) out.color = core::lenient_rgb(*v, kReadDefaultColor);
  if (const auto* v = member("volume")) out.volume = core::lenient_f32(*v).value_or(d.volume);
  if (const auto* v = member("pan")) out.pan = core::lenient_f32(*v).value_or(d.pan);
  if (const auto* v = member("midi_bend_range_cents")) {
    out.midi_bend_range_cents = core::lenient_f32(*v).value_or(d.midi_bend_range_cents);
  }
  if (const auto* v = member("is_muted")) out.is_muted = core::lenient_bool(*v).value_or(false);
  if (const auto* v = member("is_solo")) out.is_solo = core::lenient_bool(*v).value_or(false);
  if (const auto* v = member("is_frozen")) out.is_frozen = core::lenient_bool(*v).value_or(false);
  if (const auto* v = member("sample_id")) out.sample_id = core::lenient_u64(*v);
  if (const auto* v = member("tuning")) out.tuning = core::lenient_record<Tuning>(*v).value_or(d.tuning);
  if (const auto* v = member("plugin_inserts")) {
    out.plugin_inserts =
        core::lenient_record<std::vector<HostedPlugin>>(*v).value_or(std::vector<HostedPlugin>{});
  }
  if (const auto* v = member("effects")) out.effects = core::lenient_record<EffectChain>(*v).value_or(EffectChain{});
  // null, a broken slot record and anything else all give no plug-in instrument.
  if (const auto* v = member("plugin_instrument")) out.plugin_instrument = core::lenient_record<HostedPlugin>(*v);
  if (const auto* v = member("microtonal_midi_mode")) {
    out.microtonal_midi_mode = core::lenient_record<MicrotonalMidiMode>(*v).value_or(d.microtonal_midi_mode);
  }
  if (const auto* v = member("midi_root")) out.midi_root = core::lenient_unsigned<std::uint8_t>(*v).value_or(d.midi_root);
  if (const auto* v = member("send_levels")) out.send_levels = lenient_send_levels(*v);
  if (const auto* v = member("output_bus")) out.output_bus = core::lenient_u64(*v);
  if (const auto* v = member("frozen_audio_clip")) out.frozen_audio_clip = core::lenient_unsigned<std::size_t>(*v);
  return out;
}

}  // namespace quorindel::model
