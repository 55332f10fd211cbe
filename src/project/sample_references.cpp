/*
 * Collects and rewrites the sample ids stored in a document, and converts the list of sample
 * records to and from JSON. One template walks the places that hold an id and hands each to a
 * visitor by reference; collecting copies the ids out, while remapping assigns through the
 * reference, so both cover the same places.
 */
#include "project/sample_references.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/json_record.hpp"

namespace quorindel::project {

namespace {

constexpr std::array<std::string_view, 5> kReferenceFields{"id", "path", "assets_path", "frames", "sample_rate"};

// Throws core::JsonError for a record it cannot use; read_sample_references catches that for each
// element, so one bad record does not lose the others.
SampleReference read_reference(const core::Json& value) {
  core::RecordReader r(value, "SampleReference", kReferenceFields);
  SampleReference ref;
  ref.id = r.required<model::SampleId>("id");
  ref.path = r.required<std::string>("path");
  ref.assets_path = r.optional<std::string>("assets_path");
  ref.frames = r.required<std::uint64_t>("frames");
  ref.sample_rate = r.required<std::uint32_t>("sample_rate");
  return ref;
}

// Calls `visit` with a reference to every stored sample id of the chosen
// parts; rhythm trees are walked without recursion.
template <class Doc, class Visit>
void for_each_sample_id(Doc& doc, SampleIdParts parts, Visit visit) {
  using Node = std::conditional_t<std::is_const_v<Doc>, const model::RhythmNode, model::RhythmNode>;
  if (parts.patterns) {
    // One stack serves the whole walk, since it is empty again after each bar. The pointers in it
    // stay valid because visitors change ids only and never resize a node list.
    std::vector<Node*> stack;
    for (auto& pattern : doc.patterns) {
      for (auto& bar : pattern.bars) {
        for (auto& note : bar.notes) visit(note.sample_id);
        for (auto& head : bar.head_rhythms) stack.push_back(&head);
        while (!stack.empty()) {
          Node* node = stack.back();
          stack.pop_back();
          // Nodes come off in last-in, first-out order, which is harmless: collected ids are
          // sorted later and a remap treats each id on its own.
          if (node->sample_id) visit(*node->sample_id);
          for (auto& child : node->children) stack.push_back(&child);
        }
      }
    }
  }
  if (parts.instruments) {
    for (auto& instrument : doc.instruments) {
      if (instrument.sample_id) visit(*instrument.sample_id);
    }
  }
  if (parts.audio_clips) {
    for (auto& clip : doc.playlist.audio_clips) visit(clip.sample_id);
  }
}

static_assert(sizeof(std::size_t) == sizeof(model::SampleId), "rhythm-tree nodes store ids as size_t");

}  // namespace

core::Json sample_references_to_json(std::span<const SampleReference> references) {
  core::Json list = core::Json::array();
  for (const SampleReference& ref : references) {
    list.push_back(core::RecordWriter()
                       .field("assets_path", ref.assets_path)
                       .field("frames", ref.frames)
                       .field("id", ref.id)
                       .field("path", ref.path)
                       .field("sample_rate", ref.sample_rate)
                       .take());
  }
  return list;
}

std::optional<std::vector<SampleReference>> read_sample_references(const core::Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<SampleReference> refs;
  refs.reserve(value.size());
  for (const core::Json& element : value) {
    try {
      refs.push_back(read_reference(element));
    } catch (const core::JsonError&) {
      // an unusable element names no sample; its ids become "no sample"
    }
  }
  return refs;
}

std::vector<model::SampleId> used_sample_ids(const model::SequencerState& doc) {
  std::vector<model::SampleId> ids;
  for_each_sample_id(doc, SampleIdParts{}, [&](auto id) {
    if (id != model::kNoSample) ids.push_back(id);
  });
  // std::unique drops only neighbouring repeats, so the sort has to come first: 7, 0, 7 becomes 0,
  // 7, 7 and then 0, 7.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

void remap_sample_ids(model::SequencerState& doc, const SampleIdMap& map, SampleIdParts parts) {
  for_each_sample_id(doc, parts, [&](auto& id) {
    if (id == model::kNoSample) return;
    const auto found = map.find(id);
    // Each stored id is looked up once, by its old value, so a map may swap ids: with 0 to 7 and 7
    // to 0, a note holding 0 ends with 7 and is not mapped back.
    id = found == map.end() ? model::kNoSample : found->second;
  });
}

}  // namespace quorindel::project
