#include "project/project_writer.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_record.hpp"
#include "core/json_text.hpp"
#include "platform/files.hpp"
#include "project/project_crypto.hpp"
#include "project/project_format.hpp"
#include "project/project_numbers.hpp"
#include "project/sample_references.hpp"

namespace quorindel::project {

namespace {

// Levels of the deepest rhythm tree the file would hold (0 without trees).
// Walks without recursion and stops once past the limit.
std::size_t deepest_rhythm_tree(const model::SequencerState& doc) {
  std::size_t deepest = 0;
  std::vector<std::pair<const model::RhythmNode*, std::size_t>> stack;
  for (const model::Pattern& pattern : doc.patterns) {
    for (const model::PatternBar& bar : pattern.bars) {
      for (const model::RhythmNode& head : bar.head_rhythms) stack.emplace_back(&head, 1);
      while (!stack.empty()) {
        const auto [node, level] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, level);
        if (deepest > kMaxRhythmTreeDepth) return deepest;
        for (const model::RhythmNode& child : node->children) stack.emplace_back(&child, level + 1);
      }
    }
  }
  return deepest;
}

// Room to reserve for the text of `doc`: generous for the parts that make a
// file large (plug-in state bytes, one per line; notes, seven lines each),
// since room never touched costs nothing and growing the text in steps costs
// more than laying it out.
std::size_t text_size_hint(const model::SequencerState& doc) {
  constexpr std::size_t kBase = 1 << 20;
  constexpr std::size_t kPerStateByte = 20;  // deepest indent 12, "255", ",\n"
  constexpr std::size_t kPerNote = 400;
  std::size_t state_bytes = 0;
  const auto add_slots = [&](const std::vector<model::HostedPlugin>& slots) {
    for (const model::HostedPlugin& slot : slots) state_bytes += slot.state.size();
  };
  add_slots(doc.master_plugin_inserts);
  for (const auto& slots : doc.send_plugin_inserts) add_slots(slots);
  for (const model::Bus& bus : doc.buses) add_slots(bus.plugin_inserts);
  for (const model::Instrument& instrument : doc.instruments) {
    add_slots(instrument.plugin_inserts);
    if (instrument.plugin_instrument) state_bytes += instrument.plugin_instrument->state.size();
  }
  std::size_t notes = 0;
  for (const model::Pattern& pattern : doc.patterns) {
    for (const model::PatternBar& bar : pattern.bars) notes += bar.notes.size();
  }
  return kBase + state_bytes * kPerStateByte + notes * kPerNote;
}

// Frees a large tree with less work than its destructor: nlohmann's
// destructor first moves every element of each array and object onto a
// stack of its own (a copy of every plug-in state byte, an allocation per
// note), which cost a project as much as laying its text out. Emptying the
// containers from the leaves up leaves it nothing to move. No recursion, so
// any depth is safe.
void dispose(core::Json& root) {
  std::vector<core::Json*> containers;  // parents before their children
  std::vector<core::Json*> pending{&root};
  while (!pending.empty()) {
    core::Json* value = pending.back();
    pending.pop_back();
    if (value->is_array()) {
      containers.push_back(value);
      for (core::Json& item : value->get_ref<core::Json::array_t&>())
        if (item.is_structured()) pending.push_back(&item);
    } else if (value->is_object()) {
      containers.push_back(value);
      for (auto& [key, item] : value->get_ref<core::Json::object_t&>())
        if (item.is_structured()) pending.push_back(&item);
    }
  }
  for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
    core::Json& value = **it;
    if (value.is_array()) {
      value.get_ref<core::Json::array_t&>().clear();
    } else {
      value.get_ref<core::Json::object_t&>().clear();
    }
  }
}

// Every top-level field but the two lists that make a project large, which
// project_to_json adds and layout lays out one element at a time.
core::RecordWriter top_level_without_lists(const model::SequencerState& doc) {
  core::RecordWriter top;
  top.field("audio_settings", doc.audio_settings)
      .field("bpm", doc.bpm)
      .field("buses", doc.buses)
      .field("master_effects", doc.master_effects)
      .field("master_plugin_inserts", doc.master_plugin_inserts)
      .field("master_volume", doc.master_volume)
      .field("next_bus_id", doc.next_bus_id)
      .field("next_instrument_id", doc.next_instrument_id)
      .field("next_pattern_id", doc.next_pattern_id)
      .field("playlist", doc.playlist)
      .field("send_effects", doc.send_effects)
      .field("send_plugin_inserts", doc.send_plugin_inserts)
      .field("tuning", doc.tuning)
      .field("ui_settings", doc.ui_settings)
      .field("version", kProjectFormatVersion);
  return top;
}

constexpr std::string_view kInstrumentsKey = "instruments";
constexpr std::string_view kPatternsKey = "patterns";

// `items` as the top-level list it is in the file, built, laid out and freed
// one element at a time, so the tree of the whole list never exists (and
// memory freed by one element serves the next while it is still in cache).
template <class T>
void append_top_level_list(std::string& text, const std::vector<T>& items) {
  if (items.empty()) {
    text += "[]";
    return;
  }
  text += '[';
  bool first = true;
  for (const T& item : items) {
    text += first ? "\n    " : ",\n    ";
    first = false;
    core::Json element = core::write_json(item);
    core::append_pretty_exact_at(text, element, 2);
    dispose(element);
  }
  text += "\n  ]";
}

// The same text as core::dump_pretty_exact(project_to_json(doc)), with the
// "samples" list when one is given.
std::string layout(const model::SequencerState& doc, const core::Json* samples) {
  std::string text;
  text.reserve(text_size_hint(doc));
  core::Json top = top_level_without_lists(doc).raw(kInstrumentsKey, core::Json::array())
                       .raw(kPatternsKey, core::Json::array())
                       .take();
  if (samples != nullptr) top[std::string(kSamplesKey)] = *samples;
  text += '{';
  bool first = true;
  for (const auto& [key, value] : top.get_ref<const core::Json::object_t&>()) {
    text += first ? "\n  " : ",\n  ";
    first = false;
    core::append_json_string(text, key);
    text += ": ";
    if (key == kInstrumentsKey) {
      append_top_level_list(text, doc.instruments);
    } else if (key == kPatternsKey) {
      append_top_level_list(text, doc.patterns);
    } else {
      core::append_pretty_exact_at(text, value, 1);
    }
  }
  text += "\n}";
  dispose(top);
  return text;
}

}  // namespace

core::Json project_to_json(const model::SequencerState& doc) {
  return top_level_without_lists(doc)
      .field(kInstrumentsKey, doc.instruments)
      .field(kPatternsKey, doc.patterns)
      .take();
}

core::Result<std::string> project_text(const model::SequencerState& doc) { return project_text(doc, nullptr); }

core::Result<std::string> project_text(const model::SequencerState& doc, const core::Json* samples) {
  if (const std::size_t depth = deepest_rhythm_tree(doc); depth > kMaxRhythmTreeDepth) {
    return core::Failure{fmt::format("Rhythm tree too deep to save: more than {} levels", kMaxRhythmTreeDepth)};
  }
  if (has_non_finite_numbers(doc)) {
    model::SequencerState finite = doc;
    replace_non_finite_numbers(finite);
    return layout(finite, samples);
  }
  return layout(doc, samples);
}

core::Result<void> save_state_to_path_with_options(const std::filesystem::path& path,
                                                   const model::SequencerState& doc,
                                                   ProjectSaveOptions options) {
  if (options.encrypt && (!options.passphrase || options.passphrase->empty())) {
    return core::Failure{"Encryption requires a passphrase"};
  }
  core::Result<std::string> text = project_text(doc, options.samples);
  if (!text) return core::Failure{text.error()};
  std::string bytes = std::move(*text);
  if (options.encrypt) {
    // The file keeps its salt from save to save, so saving it again under the
    // same passphrase finds its key already derived.
    const std::optional<ProjectSalt> salt = options.salt ? options.salt : encrypted_file_salt(path);
    core::Result<std::string> sealed = salt ? encrypt_project(bytes, *options.passphrase, *salt)
                                            : encrypt_project(bytes, *options.passphrase);
    if (!sealed) return core::Failure{sealed.error()};
    bytes = std::move(*sealed);
  }
  if (path.has_parent_path()) {
    std::error_code ignored;  // a folder that cannot be made fails the write below
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  return platform::write_file_atomic(path, bytes);
}

core::Result<void> save_state_to_path(const std::filesystem::path& path, const model::SequencerState& doc) {
  return save_state_to_path_with_options(path, doc, ProjectSaveOptions{});
}

}  // namespace quorindel::project
