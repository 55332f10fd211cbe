/*
 * Builds one Windows command line from a program and its arguments, quoting each so that the usual
 * argument splitting gives back the same strings.
 */
#include "platform/child_process.hpp"

namespace quorindel::platform {

namespace {

void append_quoted(std::string& line, const std::string& arg, bool program) {
  const bool plain = !arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos;
  if (plain && !program) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes escape only before a quote, hence the held-back count: a\"b becomes "a\\\"b".
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Doubled so the closing quote stays a delimiter.
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

std::string windows_command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line;
  append_quoted(line, program, true);
  for (const auto& arg : args) {
    line += ' ';
    append_quoted(line, arg, false);
  }
  return line;
}

}  // namespace quorindel::platform
