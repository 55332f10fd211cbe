// Quorindel's entry: the plug-in probe and describe children when asked for, else start-up,
// the main window until it closes, and shutdown.

#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "plugins/plugin_describe.hpp"
#include "plugins/probe.hpp"
#include "ui/shell/startup.hpp"

int main(int argc, char** argv) {
  // UTF-8 arguments (on Windows argv holds ANSI text).
  const std::vector<std::string> args = quorindel::platform::program_arguments(argc, argv);
  std::vector<const char*> utf8_argv;
  for (const std::string& arg : args) utf8_argv.push_back(arg.c_str());
  const int utf8_argc = static_cast<int>(utf8_argv.size());
  if (auto code = quorindel::plugins::run_plugin_probe_main(utf8_argc, utf8_argv.data())) return *code;
  if (auto code = quorindel::plugins::run_plugin_describe_main(utf8_argc, utf8_argv.data())) return *code;
  return quorindel::ui::shell::run_application(argc, argv);
}
