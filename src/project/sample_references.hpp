#pragma once
// Sample references: which library samples a document uses, the "samples"
// list a saved project carries to name each of them by file, and rewriting a
// document's sample ids through a map when it is opened against a library
// built in another order.
//
// The list is a top-level key of the project object, one record per id the
// document uses, in ascending id order:
//   "samples": [
//     {"assets_path": "drums/kick.wav", "frames": 9600, "id": 0,
//      "path": "/home/ana/quorindel/assets/drums/kick.wav", "sample_rate": 48000},
//     {"assets_path": null, "frames": 1440000, "id": 7,
//      "path": "song samples/Take 1.wav", "sample_rate": 48000}
//   ]
// "path" is relative to the project file's folder when the file lies below
// it, else absolute, always with '/' separators; "assets_path" is the path
// below the assets folder for a sample loaded from there (tried when "path"
// is missing, so a project moved to another machine finds its samples),
// null otherwise. "frames" and "sample_rate" describe the sample as saved.
// Readers that do not know the key ignore it; a file without it keeps the
// older meaning (ids are library positions).
//
// Ids are stored in notes, rhythm-tree nodes of pattern bars, instruments and
// audio clips. model::kNoSample names no sample and is never listed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json_fwd.hpp"
#include "model/sample.hpp"
#include "model/sequencer_state.hpp"

namespace quorindel::project {

inline constexpr std::string_view kSamplesKey = "samples";

// One element of the "samples" list.
struct SampleReference {
  model::SampleId id = 0;                  // the id as the document stores it
  std::string path;                        // UTF-8, '/' separators; relative to the project folder or absolute
  std::optional<std::string> assets_path;  // UTF-8, '/' separators, below the assets folder
  std::uint64_t frames = 0;                // length of the sample as saved
  std::uint32_t sample_rate = 0;           // frames per second
};

core::Json sample_references_to_json(std::span<const SampleReference> references);

// The usable elements of a "samples" value (an element that is not a record
// of the fields above, in object or array form, is skipped); nullopt when the
// value is not an array.
std::optional<std::vector<SampleReference>> read_sample_references(const core::Json& value);

// Every sample id `doc` stores, ascending, without repeats and without
// model::kNoSample.
std::vector<model::SampleId> used_sample_ids(const model::SequencerState& doc);

using SampleIdMap = std::unordered_map<model::SampleId, model::SampleId>;

// Which parts of a document a remap touches (the parts a loaded file replaced).
struct SampleIdParts {
  bool patterns = true;     // notes and rhythm-tree nodes
  bool instruments = true;  // an instrument's own sample
  bool audio_clips = true;  // playlist audio clips
};

// Rewrites every sample id in the chosen parts through `map`; an id the map
// lacks becomes model::kNoSample, and kNoSample stays as it is.
void remap_sample_ids(model::SequencerState& doc, const SampleIdMap& map, SampleIdParts parts = {});

}  // namespace quorindel::project
