/*
 * Builds the text of plug-in diagnostics and writes log lines to standard error. Stage logging
 * formats a line from the descriptor and passes it to the shared writer, while the load-error
 * formatter only returns text, headed by a short label cut from the path.
 */
#include "plugins/diagnostics.hpp"

#include <cstdio>

namespace quorindel::plugins {

namespace {

constexpr std::string_view kEmDash = "\xE2\x80\x94";

// A backslash separates only on Windows; elsewhere it can be part of a file name.
bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

void write_stderr_line(std::string_view line) {
  // The newline joins the text in one buffer, so the single write below covers both.
  std::string out;
  out.reserve(line.size() + 1);
  out.append(line);
  out.push_back('\n');
  // One fwrite holds the stream's lock for the whole line.
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

std::string plugin_stage_line(const model::PluginDescriptor& d, std::string_view stage,
                              std::string_view error) {
  std::string line = "[plugin] ";
  line += model::display_name(d);
  line += " (";
  line += d.path;
  line += ") ";
  line += kEmDash;
  line += ' ';
  line += stage;
  line += ": ";
  line += error;
  return line;
}

void log_plugin_stage(const model::PluginDescriptor& d, std::string_view stage, std::string_view error) {
  write_stderr_line(plugin_stage_line(d, stage, error));
}

std::string plugin_path_label(std::string_view path) {
  // The last normal component, ignoring empty and "." components.
  std::string_view last;
  bool found = false;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    const std::size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    const std::string_view part = path.substr(start, i - start);
    // A trailing separator yields an empty last part, so "/fx/Verb.vst3/" still gives "Verb.vst3".
    if (part.empty() || part == ".") continue;
    last = part;
    found = true;
  }
  // With no usable component, as in "/" or "", or a final "..", the whole path is the label.
  if (!found || last == "..") return std::string(path);
  return std::string(last);
}

std::string format_vst3_load_error(std::string_view path, std::string_view message,
                                   std::string_view detail) {
  std::string text = plugin_path_label(path);
  text += ": ";
  text += message;
  if (!detail.empty()) {
    text += ' ';
    text += kEmDash;
    text += ' ';
    text += detail;
  }
  return text;
}

}  // namespace quorindel::plugins
