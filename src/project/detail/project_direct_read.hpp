#pragma once
// The project reader's fast path: the text read straight into the lists
// that make up nearly all of a large project (patterns with their bars and
// notes, instruments with their plug-in states), without a JSON value for
// them. Every other key, and every part of a pattern, bar or instrument
// that is not a list, is parsed into a value and read by the same lenient
// readers as always (project_items.hpp, model/instrument.hpp).
//
// The fast path takes only text whose lists it reads exactly as the general
// path would: well-formed JSON, no list item that the lenient rules would
// skip or default (a note that is not a usable SequencedNote, a plug-in that
// is not a usable HostedPlugin, ...), no list key given twice. For anything
// else it declines, and the caller parses the text and applies the value
// (parse_project_text, apply_json), which gives the document or the error.

#include <string_view>

#include "core/json_fwd.hpp"
#include "project/project_reader.hpp"

namespace quorindel::project::detail {

// Reads valid UTF-8 `text`: the lists into `lists` and every other top-level
// key into the object `rest`. False when it declines.
bool read_project_direct(std::string_view text, core::Json& rest, ProjectLists& lists);

}  // namespace quorindel::project::detail
