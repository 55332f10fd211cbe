#pragma once
// What the headless screen checks start from: a MIDI layer without ports,
// and a song of one instrument with one pattern whose 4/4 bar is split into
// quarters.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/sequencer_state.hpp"
#include "platform/midi_system.hpp"

namespace quorindel::testing {

// A MIDI layer without ports, so arming MIDI record opens none of the
// machine's.
class NoMidi final : public platform::MidiSystem {
 public:
  std::string api_name() const override { return "none"; }
  std::vector<std::optional<std::string>> input_ports() override { return {}; }
  std::vector<std::optional<std::string>> output_ports() override { return {}; }
  core::Result<std::unique_ptr<platform::MidiInputPort>> open_input(std::size_t, std::string_view,
                                                                    platform::MidiMessageCallback) override {
    return core::Failure{"no ports"};
  }
};

// Instrument 4 "Keys" and pattern "Verse" on it: one 4/4 bar whose head is
// split into four quarters, no notes. Returns the instrument to adjust.
inline model::Instrument& add_keys_and_quartered_verse(model::SequencerState& doc) {
  model::Instrument keys;
  keys.id = 4;
  keys.name = "Keys";
  doc.instruments.push_back(keys);
  model::Pattern pattern;
  pattern.name = "Verse";
  pattern.instrument_id = 4;
  pattern.bars.resize(1);
  pattern.bars[0].time_signature = {4, 4};
  model::RhythmNode quarters;
  quarters.divisions = 4;
  pattern.bars[0].head_rhythms = {quarters};
  doc.patterns.push_back(pattern);
  return doc.instruments.back();
}

}  // namespace quorindel::testing
