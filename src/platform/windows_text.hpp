#pragma once
// Windows only: text at the boundary of the Windows API. The program keeps
// text and paths in UTF-8; every Windows call takes and gives UTF-16.
//
//   widen("Café")            L"Café"
//   narrow(L"Café")          "Café" (unpaired surrogates become U+FFFD)
//   last_error_text()        "The system cannot find the file specified."

#ifdef _WIN32

#include <string>
#include <string_view>

namespace quorindel::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for an error code (GetLastError() by default), without
// the trailing line break; "error N" when the system has no text for it.
std::string error_text(unsigned long code);
std::string last_error_text();

}  // namespace quorindel::platform

#endif
