#pragma once
// Lossy UTF-8 decoding: text from bytes that may not be UTF-8 (file names,
// paths, names reported by outside code).
//
// Every ill-formed part is replaced by U+FFFD (EF BF BD), one replacement per
// maximal ill-formed subpart as the Unicode standard recommends: a truncated
// sequence counts once, a stray continuation byte counts once each.
//
//   utf8_lossy("Caf\xC3\xA9")      == "Café"               (unchanged)
//   utf8_lossy("a\xE2\x82" "b")    == "a\uFFFDb"           (truncated: one)
//   utf8_lossy("\xF0\x80")         == "\uFFFD\uFFFD"       (F0 80 is no prefix)

#include <string>
#include <string_view>

namespace quorindel::core {

std::string utf8_lossy(std::string_view bytes);

}  // namespace quorindel::core
