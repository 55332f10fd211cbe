/*
 * Builds a sequencer document in memory from loop indices alone, so equal arguments give equal
 * content and runs can be compared. Patterns are filled first, then instruments, and the two are
 * tied together only by ids that equal their position in the list. The defaults give 200 * 8 * 64
 * = 102,400 notes and 10 * 5 * 65,536 = 3,276,800 bytes of plug-in state.
 */
#pragma once
// The large project of the load and save benchmarks: patterns of 8 bars with
// 64 notes each, and instruments holding 5 plug-in slots of 64 KiB state.
// With 200 patterns and 10 instruments its file is about 85 MB.
#include <cstdint>
#include <string>
#include <utility>

#include "model/sequencer_state.hpp"

namespace quorindel::bench {

inline model::SequencerState large_document(int patterns = 200, int instruments = 10) {
  constexpr int kBarsPerPattern = 8;
  constexpr int kNotesPerBar = 64;
  constexpr int kSlotsPerInstrument = 5;
  constexpr std::size_t kStateBytes = 64 * 1024;
  model::SequencerState doc;
  for (int p = 0; p < patterns; ++p) {
    model::Pattern pattern;
    pattern.id = static_cast<std::uint64_t>(p);
    pattern.name = "Pattern " + std::to_string(p);
    // Patterns share the instruments in rotation: with 10 instruments, pattern 23 uses id 3. A
    // count of zero divides by 1 instead, which gives id 0.
    pattern.instrument_id = static_cast<std::uint64_t>(p % (instruments > 0 ? instruments : 1));
    for (int b = 0; b < kBarsPerPattern; ++b) {
      model::PatternBar bar;
      bar.head_rhythms = {model::single_division_head(), model::single_division_head()};
      for (int n = 0; n < kNotesPerBar; ++n) {
        model::SequencedNote note;
        note.note = static_cast<std::int16_t>(n % 24 - 12);
        note.set_start_in_bar(0.0625 * n);
        note.duration = 0.1f * static_cast<float>(n % 7 + 1);
        note.sample_id = static_cast<std::uint64_t>(n % 5);
        note.volume = 0.8f;
        note.pan = -0.3f;
        bar.notes.push_back(note);
      }
      pattern.bars.push_back(std::move(bar));
    }
    doc.patterns.push_back(std::move(pattern));
  }
  for (int i = 0; i < instruments; ++i) {
    model::Instrument inst;
    inst.id = static_cast<std::uint64_t>(i);
    for (int s = 0; s < kSlotsPerInstrument; ++s) {
      model::HostedPlugin slot;
      slot.descriptor_id = "/usr/lib/vst3/Plugin" + std::to_string(s) + ".vst3";
      slot.state.resize(kStateBytes);
      // The multiplier is odd, so the bytes pass through all 256 values before repeating. Adding i
      // makes instruments differ, while the slots of one instrument hold equal bytes: k = 2, i = 3
      // gives 265 & 0xFF = 9.
      for (std::size_t k = 0; k < kStateBytes; ++k) slot.state[k] = static_cast<std::uint8_t>((k * 131 + i) & 0xFF);
      inst.plugin_inserts.push_back(std::move(slot));
    }
    doc.instruments.push_back(std::move(inst));
  }
  // Ids in use run from 0 to the count minus one, so the count itself is the first free id.
  doc.next_pattern_id = static_cast<std::uint64_t>(patterns);
  doc.next_instrument_id = static_cast<std::uint64_t>(instruments);
  return doc;
}

}  // namespace quorindel::bench
