#pragma once
// The project reader: loads a project file onto the live document, in place
// and leniently. Every key is optional, a value of the wrong kind is ignored,
// list items are rebuilt with defaults for what they lack (project_items.hpp),
// and a top-level key that is absent or unusable leaves that part of the
// document as it was. The only failures are the file's: unreadable, encrypted
// without a passphrase, not UTF-8, not JSON, nested deeper than
// kProjectMaxNesting — and then the document is not touched at all.
//
// Loading, in order:
//   1 read the bytes          "Failed to read {path}: {OS error}"
//   2 encrypted form (at least 8 bytes starting "QRNDENC2" or "QRNDENC1"):
//       without a passphrase  "This project is encrypted — enter passphrase"
//       with one              decrypt_project, else "Wrong passphrase or damaged file"
//   3 UTF-8                   "invalid utf-8 sequence from index {byte}"
//   4 one JSON value          the JSON reader's text (it names line and
//                             column); white space around it is fine, a
//                             byte-order mark is not; a key given twice in
//                             one object: the later value wins
//   5 apply_json
//
// apply_json, on an object (anything else changes nothing), in this order:
//   bpm, master_volume      any number
//   tuning                  a usable Tuning
//   patterns                an array: the list is rebuilt, one pattern per
//                           element; then next_pattern_id: an unsigned
//                           integer, else the largest id + 1 when there is a
//                           pattern, else unchanged. The pattern revision
//                           counter is incremented, so caches copy the new list.
//   playlist                each key on its own: clips, audio_clips (usable
//                           lists), start_beat, automation, time_sig_markers
//                           (kept in file order), lane_time_sigs, lane_count
//                           (unsigned, 0 stored as 1, no upper limit)
//   instruments             an array: rebuilt; then next_instrument_id as for
//                           patterns; then ids made unique: an instrument
//                           repeating an earlier one's id gets a fresh id
//                           (what the file names by id keeps naming the first
//                           holder) and the next id ends past every id held;
//                           a selected instrument at or past the new count is
//                           cleared
//   master_plugin_inserts   a usable list of HostedPlugin
//   send_plugin_inserts     exactly two usable lists (both sends together)
//   master_effects          a usable EffectModel list
//   send_effects            exactly two usable lists
//   buses                   an array: rebuilt
//   next_bus_id             an unsigned integer (never derived from the buses)
//   audio_settings, ui_settings   a usable record replaces the document's;
//                           null or anything unusable leaves it
// "Usable list": every element reads with its strict record rules; one bad
// element and the list is ignored whole. "Unsigned integer": a JSON integer,
// not negative, no fraction or exponent, stored keeping its low bits.
//
//   {"bpm": "120"}                 -> tempo unchanged
//   {"bpm": 90}                    -> tempo 90.0
//   {"patterns": [{"id": 3}, {"id": 7}]}  -> next pattern id 8
//   {"playlist": {"lane_count": 0}}        -> 1 lane
//
// The caller holds the document's lock; nothing here keeps state.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"
#include "core/result.hpp"
#include "model/sequencer_state.hpp"

namespace quorindel::project {

inline constexpr std::string_view kEncryptedProjectMessage = "This project is encrypted — enter passphrase";

// Reads the plain project at `path` onto `doc` (see the header comment).
core::Result<void> load_state_from_path(const std::filesystem::path& path, model::SequencerState& doc);

// The same, opening the encrypted form with `passphrase` (exactly as typed).
// A wrong passphrase or a changed byte fails with "Wrong passphrase or damaged
// file" and leaves `doc` unchanged. A plain file reads as a plain file.
core::Result<void> load_state_from_path_with_passphrase(const std::filesystem::path& path,
                                                        model::SequencerState& doc,
                                                        std::string_view passphrase);

// The lists loading reads straight from well-formed text rather than from a
// parsed value (patterns with their bars and notes, instruments with their
// plug-in states: nearly all of a large project). An absent list was not read
// that way: the value holds it, or the file does not.
struct ProjectLists {
  std::optional<std::vector<model::Pattern>> patterns;
  std::optional<std::vector<model::Instrument>> instruments;
};

// Steps 1 to 4 with the lists read straight where the text allows: `value`
// holds every other key (or the whole project, when nothing was read that
// way). Fails as above. Applied by apply_read_project.
struct ReadProject {
  std::shared_ptr<const core::Json> value;  // never null once read
  ProjectLists lists;
};
core::Result<ReadProject> read_project(const std::filesystem::path& path,
                                       std::optional<std::string_view> passphrase);
core::Result<ReadProject> read_project_text(std::string_view text);

// Step 5 for a ReadProject: exactly what apply_json does with the whole value.
void apply_read_project(model::SequencerState& doc, const core::Json& value, ProjectLists lists);

// Steps 1 to 4: the parsed project value of the file at `path`, opening the
// encrypted form with `passphrase` when one is given; fails as above.
core::Result<core::Json> read_project_value(const std::filesystem::path& path,
                                            std::optional<std::string_view> passphrase);

// Steps 3 and 4 on plain project text already in memory.
core::Result<core::Json> parse_project_text(std::string_view text);

// Steps 3 to 5 on plain project text already in memory.
core::Result<void> load_state_from_text(std::string_view text, model::SequencerState& doc);

// Step 5: applies a parsed project value; never fails.
void apply_json(model::SequencerState& doc, const core::Json& value);

}  // namespace quorindel::project
