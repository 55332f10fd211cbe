// [SECTION] settings and lookup
// [SECTION] JSON, strict
// [SECTION] JSON, lenient
#include "model/instrument.hpp"

#include "model/channel_range.hpp"
#include "model/detail/record_json.hpp"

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

core::Json to_json_value(const Instrument& instrument) { return detail::write_record(instrument); }

void from_json_value(const core::Json& value, Instrument& instrument) {
  instrument = detail::read_record<Instrument>(value, "Instrument");  // a failed read leaves it as it was
}

// [SECTION] JSON, lenient ---------------------------------------------------------

std::array<float, kSendCount> lenient_send_levels(const core::Json& value) {
  return detail::lenient_value(value, std::array<float, kSendCount>{});
}

Instrument read_instrument_lenient(const core::Json& value) {
  // Every default of the record is the reader's default, except the colour.
  Instrument start;
  start.color = kReadDefaultColor;
  Instrument read = detail::read_record_lenient(value, start, start);
  read.volume = clamp_channel_volume(read.volume);
  read.pan = clamp_channel_pan(read.pan);
  return read;
}

}  // namespace quorindel::model
