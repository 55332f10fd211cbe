// [SECTION] loading
// [SECTION] applying
#include "project/project_reader.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_lenient.hpp"
#include "core/json_record.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "project/detail/project_direct_read.hpp"
#include "project/project_crypto.hpp"
#include "project/project_format.hpp"
#include "project/project_items.hpp"

namespace quorindel::project {

namespace {

// [SECTION] applying --------------------------------------------------------------

template <class T>
void take_record(const core::Json& object, std::string_view key, T& field) {
  if (const core::Json* v = core::lenient_member(object, key)) {
    if (auto read = core::lenient_record<T>(*v)) field = std::move(*read);
  }
}

void take_f32(const core::Json& object, std::string_view key, float& field) {
  if (const core::Json* v = core::lenient_member(object, key)) {
    if (const auto read = core::lenient_f32(*v)) field = *read;
  }
}

void take_u64(const core::Json& object, std::string_view key, std::uint64_t& field) {
  if (const core::Json* v = core::lenient_member(object, key)) {
    if (const auto read = core::lenient_u64(*v)) field = *read;
  }
}

// The next id after a rebuilt list: the file's value, else the largest id + 1
// when the list has items, else unchanged.
template <class Item>
void take_next_id(const core::Json& object, std::string_view key, const std::vector<Item>& items,
                  std::uint64_t& next_id) {
  if (const core::Json* v = core::lenient_member(object, key)) {
    if (const auto read = core::lenient_u64(*v)) {
      next_id = *read;
      return;
    }
  }
  if (items.empty()) return;
  const auto largest = std::max_element(items.begin(), items.end(),
                                        [](const Item& a, const Item& b) { return a.id < b.id; });
  next_id = largest->id + 1;
}

// A rebuilt list: every element of an array becomes one item.
template <class Item, class ReadItem>
bool take_items(const core::Json& object, std::string_view key, std::vector<Item>& items, ReadItem read_item) {
  const core::Json* v = core::lenient_member(object, key);
  if (v == nullptr || !v->is_array()) return false;
  std::vector<Item> rebuilt;
  rebuilt.reserve(v->size());
  for (const core::Json& element : *v) rebuilt.push_back(read_item(element));
  items = std::move(rebuilt);
  return true;
}

// Gives every instrument after the first holder of an id a fresh id, so ids
// are unique again (a hand-edited or converted file may repeat one; the
// engine, the renders and the plug-in hosts key channels by id). Everything
// the file names by id — patterns, automation lanes, side-chain keys — keeps
// naming the first holder, as instrument_by_id always resolved it; the later
// holders keep their place, name, sound and settings, but nothing in the file
// refers to them any more (no pattern plays them until one is assigned).
// Fresh ids count up from the next free id, which ends past every id held:
// ids 7, 7, 3 with next id 5 become 7, 8, 3 with next id 9.
void renumber_repeated_instrument_ids(std::vector<model::Instrument>& instruments,
                                             std::uint64_t& next_instrument_id) {
  std::uint64_t next = next_instrument_id;
  for (const model::Instrument& inst : instruments) {
    if (inst.id >= next && inst.id != std::numeric_limits<std::uint64_t>::max()) next = inst.id + 1;
  }
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(instruments.size());
  for (model::Instrument& inst : instruments) {
    if (seen.insert(inst.id).second) continue;
    while (seen.count(next) != 0) ++next;
    inst.id = next++;
    seen.insert(inst.id);
  }
  next_instrument_id = next;
}

void apply_playlist(model::Playlist& playlist, const core::Json& value) {
  take_record(value, "clips", playlist.clips);
  take_record(value, "audio_clips", playlist.audio_clips);
  take_f32(value, "start_beat", playlist.start_beat);
  take_record(value, "automation", playlist.automation);
  take_record(value, "time_sig_markers", playlist.time_sig_markers);
  take_record(value, "lane_time_sigs", playlist.lane_time_sigs);
  if (const core::Json* v = core::lenient_member(value, "lane_count")) {
    if (const auto count = core::lenient_unsigned<std::size_t>(*v)) playlist.lane_count = std::max<std::size_t>(*count, 1);
  }
}

}  // namespace

void apply_json(model::SequencerState& doc, const core::Json& value) {
  apply_read_project(doc, value, {});
}

void apply_read_project(model::SequencerState& doc, const core::Json& value, ProjectLists lists) {
  if (!value.is_object()) return;
  take_f32(value, "bpm", doc.bpm);
  // A tempo outside the range the transport bar offers opens clamped to it.
  if (std::isfinite(doc.bpm)) doc.bpm = std::clamp(doc.bpm, model::kMinBpm, model::kMaxBpm);
  take_f32(value, "master_volume", doc.master_volume);
  take_record(value, "tuning", doc.tuning);

  const bool patterns_read = lists.patterns ? (doc.patterns = std::move(*lists.patterns), true)
                                            : take_items(value, "patterns", doc.patterns, read_pattern_lenient);
  if (patterns_read) {
    ++doc.pattern_revision;
    take_next_id(value, "next_pattern_id", doc.patterns, doc.next_pattern_id);
  }

  if (const core::Json* v = core::lenient_member(value, "playlist")) apply_playlist(doc.playlist, *v);

  const bool instruments_read =
      lists.instruments ? (doc.instruments = std::move(*lists.instruments), true)
                        : take_items(value, "instruments", doc.instruments, model::read_instrument_lenient);
  if (instruments_read) {
    take_next_id(value, "next_instrument_id", doc.instruments, doc.next_instrument_id);
    renumber_repeated_instrument_ids(doc.instruments, doc.next_instrument_id);
    if (doc.selected_instrument && *doc.selected_instrument >= doc.instruments.size()) {
      doc.selected_instrument.reset();
    }
  }

  take_record(value, "master_plugin_inserts", doc.master_plugin_inserts);
  take_record(value, "send_plugin_inserts", doc.send_plugin_inserts);
  take_record(value, "master_effects", doc.master_effects);
  take_record(value, "send_effects", doc.send_effects);
  take_items(value, "buses", doc.buses, model::read_bus_lenient);
  take_u64(value, "next_bus_id", doc.next_bus_id);

  // A usable record replaces the document's; null leaves it (it never removes).
  if (const core::Json* v = core::lenient_member(value, "audio_settings")) {
    if (auto settings = core::lenient_record<model::AudioSettings>(*v)) doc.audio_settings = std::move(*settings);
  }
  if (const core::Json* v = core::lenient_member(value, "ui_settings")) {
    if (auto settings = core::lenient_record<model::UiSettings>(*v)) doc.ui_settings = std::move(*settings);
  }
}

// [SECTION] loading -----------------------------------------------------------------

core::Result<core::Json> parse_project_text(std::string_view text) {
  if (const auto bad = core::first_invalid_utf8(text)) {
    return core::Failure{fmt::format("invalid utf-8 sequence from index {}", *bad)};
  }
  try {
    return core::parse_json(text, core::JsonParseOptions{.max_depth = kProjectMaxNesting, .mark_repeated_keys = false});
  } catch (const core::JsonError& e) {
    return core::Failure{e.what()};
  }
}

core::Result<core::Json> read_project_value(const std::filesystem::path& path,
                                            std::optional<std::string_view> passphrase) {
  core::Result<std::string> bytes = platform::read_file(path);
  if (!bytes) return core::Failure{bytes.error()};
  if (!is_encrypted(*bytes)) return parse_project_text(*bytes);
  if (!passphrase) return core::Failure{std::string(kEncryptedProjectMessage)};
  const core::Result<std::string_view> plain = decrypt_project_in_place(*bytes, *passphrase);
  if (!plain) return core::Failure{plain.error()};
  return parse_project_text(*plain);
}

core::Result<ReadProject> read_project_text(std::string_view text) {
  // Well-formed text goes straight into the document's lists; anything the
  // fast path declines is parsed whole, which gives the same document or the
  // error.
  if (!core::first_invalid_utf8(text)) {
    auto rest = std::make_shared<core::Json>();
    ProjectLists lists;
    if (detail::read_project_direct(text, *rest, lists)) return ReadProject{std::move(rest), std::move(lists)};
  }
  core::Result<core::Json> value = parse_project_text(text);
  if (!value) return core::Failure{value.error()};
  return ReadProject{std::make_shared<const core::Json>(std::move(*value)), {}};
}

core::Result<ReadProject> read_project(const std::filesystem::path& path,
                                       std::optional<std::string_view> passphrase) {
  core::Result<platform::FileBytes> file = platform::read_file_bytes(path);
  if (!file) return core::Failure{file.error()};
  if (!is_encrypted(file->bytes())) return read_project_text(file->bytes());
  if (!passphrase) return core::Failure{std::string(kEncryptedProjectMessage)};
  // Opened where the file's bytes were read: no second buffer the size of the file.
  const core::Result<std::string_view> plain = decrypt_project_in_place(file->writable_bytes(), *passphrase);
  if (!plain) return core::Failure{plain.error()};
  return read_project_text(*plain);
}

core::Result<void> load_state_from_text(std::string_view text, model::SequencerState& doc) {
  core::Result<ReadProject> read = read_project_text(text);
  if (!read) return core::Failure{read.error()};
  apply_read_project(doc, *read->value, std::move(read->lists));
  return core::success();
}

namespace {

core::Result<void> load_state(const std::filesystem::path& path, model::SequencerState& doc,
                              std::optional<std::string_view> passphrase) {
  core::Result<ReadProject> read = read_project(path, passphrase);
  if (!read) return core::Failure{read.error()};
  apply_read_project(doc, *read->value, std::move(read->lists));
  return core::success();
}

}  // namespace

core::Result<void> load_state_from_path(const std::filesystem::path& path, model::SequencerState& doc) {
  return load_state(path, doc, std::nullopt);
}

core::Result<void> load_state_from_path_with_passphrase(const std::filesystem::path& path,
                                                        model::SequencerState& doc,
                                                        std::string_view passphrase) {
  return load_state(path, doc, passphrase);
}

}  // namespace quorindel::project
