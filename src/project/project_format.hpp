#pragma once
// The fixed numbers of the project file format, shared by the writer and the
// reader: the version written, and how deep the file may nest.
//
// Nesting: the reader refuses a file whose arrays and objects nest more than
// kProjectMaxNesting levels (the root object is level 1). Everything the
// writer lays out stays within 8 levels except rhythm trees: a head node sits
// at level 7 (root, "patterns", pattern, "bars", bar, "head_rhythms", node),
// every further tree level adds a node and its "children" array, and the
// (always written) "children" array of a node on tree level k is at level
// 6 + 2k. So a tree of 253 levels nests 512 deep and still loads; the writer
// refuses a document holding a deeper tree (kMaxRhythmTreeDepth) instead of
// writing a file it could not open again.

#include <cstddef>
#include <cstdint>

namespace quorindel::project {

// The "version" every project file carries; never checked on reading.
inline constexpr std::uint64_t kProjectFormatVersion = 2;

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr int kProjectMaxNesting = 512;

// Levels of a rhythm tree that fit (a head alone is 1 level): 253.
inline constexpr std::size_t kMaxRhythmTreeDepth = (kProjectMaxNesting - 6) / 2;
static_assert(6 + 2 * kMaxRhythmTreeDepth <= kProjectMaxNesting);

}  // namespace quorindel::project
