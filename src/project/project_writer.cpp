#include "project/project_writer.hpp"

#include <algorithm>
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

}  // namespace

core::Json project_to_json(const model::SequencerState& doc) {
  return core::RecordWriter()
      .field("audio_settings", doc.audio_settings)
      .field("bpm", doc.bpm)
      .field("buses", doc.buses)
      .field("instruments", doc.instruments)
      .field("master_effects", doc.master_effects)
      .field("master_plugin_inserts", doc.master_plugin_inserts)
      .field("master_volume", doc.master_volume)
      .field("next_bus_id", doc.next_bus_id)
      .field("next_instrument_id", doc.next_instrument_id)
      .field("next_pattern_id", doc.next_pattern_id)
      .field("patterns", doc.patterns)
      .field("playlist", doc.playlist)
      .field("send_effects", doc.send_effects)
      .field("send_plugin_inserts", doc.send_plugin_inserts)
      .field("tuning", doc.tuning)
      .field("ui_settings", doc.ui_settings)
      .field("version", kProjectFormatVersion)
      .take();
}

core::Result<std::string> project_text(const model::SequencerState& doc) {
  if (const std::size_t depth = deepest_rhythm_tree(doc); depth > kMaxRhythmTreeDepth) {
    return core::Failure{fmt::format("Rhythm tree too deep to save: more than {} levels", kMaxRhythmTreeDepth)};
  }
  if (has_non_finite_numbers(doc)) {
    model::SequencerState finite = doc;
    replace_non_finite_numbers(finite);
    return core::dump_pretty_exact(project_to_json(finite));
  }
  return core::dump_pretty_exact(project_to_json(doc));
}

core::Result<void> save_state_to_path_with_options(const std::filesystem::path& path,
                                                   const model::SequencerState& doc,
                                                   ProjectSaveOptions options) {
  if (options.encrypt && (!options.passphrase || options.passphrase->empty())) {
    return core::Failure{"Encryption requires a passphrase"};
  }
  core::Result<std::string> text = project_text(doc);
  if (!text) return core::Failure{text.error()};
  std::string bytes = std::move(*text);
  if (options.encrypt) {
    core::Result<std::string> sealed = encrypt_project(bytes, *options.passphrase);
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
