#pragma once
// The system's own words for the failures tests provoke, as the program
// passes them on: on Linux the C library's text for the error number; on
// Windows a write reports the system's message and a read the C runtime's
// text for the error number it sets.

namespace quorindel::testing {

#ifdef _WIN32
// Writing, or starting, a file whose folder is missing.
inline constexpr const char* kReasonMissingFolder = "Path not found.";
// Writing a file whose folder is a file.
inline constexpr const char* kReasonWriteUnderAFile = "Path not found.";
// Writing a file where a folder is.
inline constexpr const char* kReasonWriteOntoAFolder = "Access denied.";
// Reading a folder as a file.
inline constexpr const char* kReasonReadAFolder = "Permission denied";
#else
inline constexpr const char* kReasonMissingFolder = "No such file or directory";
inline constexpr const char* kReasonWriteUnderAFile = "Not a directory";
inline constexpr const char* kReasonWriteOntoAFolder = "Is a directory";
inline constexpr const char* kReasonReadAFolder = "Is a directory";
#endif

}  // namespace quorindel::testing
