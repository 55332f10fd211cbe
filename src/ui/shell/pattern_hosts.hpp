#pragma once
// The three hosts of the pattern editor: the floating piano roll ("Piano Roll
// (floating)"), the floating pattern editor ("Pattern Editor (floating)") and
// the workspace pattern editor in the piano-roll background layer. Each locks
// the document, hands the editor the selected pattern with copies of what it
// reads, and after the editor returns pushes an undo entry when the editor
// handed one back, bumps the pattern revision and asks the engine to reload
// the patterns (Reload scope 0x01) when the pattern changed, through the
// reload coalescer: a note drag reloads at most every 100 ms, never 60 times
// a second, and its last change is always sent.
//
//   local_playhead_beat(48000 * 9.5 / 2, 48000, 120, 7)   // 2.5: beat 9.5 in a 7-beat pattern
//   piano_roll_edit_commands(flags)                       // Ctrl+X, Ctrl+V -> {Cut, Paste}
//
// The host methods themselves belong to ZozedeRoredo (pattern_hosts.cpp).

#include <cstdint>
#include <optional>
#include <vector>

#include "model/pattern.hpp"
#include "ui/editors/pattern_editor.hpp"
#include "ui/editors/piano_roll.hpp"
#include "ui/shell/shortcuts.hpp"

namespace quorindel::ui::shell {

// The note edits of this frame's shortcut flags, in the flags' order (copy,
// cut, paste, delete, quantize, transpose up, transpose down).
std::vector<editors::PianoRollEditCommand> piano_roll_edit_commands(const ShortcutFlags& flags);

// The transport position inside a pattern of `bar_beats` beats: beat =
// samples ÷ (sample_rate ÷ (tempo ÷ 60)), then beat mod bar_beats (never
// negative). No playhead: 0. A length of 0 beats (or a rate of 0): 0.
float local_playhead_beat(std::optional<std::uint64_t> playhead_samples, std::uint64_t sample_rate,
                          std::optional<float> tempo_bpm, std::uint32_t bar_beats);

// The length the local playhead wraps at, as the piano roll shows the whole
// pattern: the sum of its bars' numerators (bars 4 + 3 -> 7), 4 without a
// pattern or bars.
std::uint32_t local_playhead_pattern_beats(const model::Pattern* pattern);

// Instrument choices of the "Instrument" combo: (id, name) in list order.
std::vector<editors::InstrumentChoice> instrument_choices(const std::vector<model::Instrument>& instruments);

}  // namespace quorindel::ui::shell
