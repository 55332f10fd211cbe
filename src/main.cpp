// Quorindel's entry: the plug-in probe and describe children when asked for, else start-up,
// the main window until it closes, and shutdown.

#include "plugins/plugin_describe.hpp"
#include "plugins/probe.hpp"
#include "ui/shell/startup.hpp"

int main(int argc, char** argv) {
  if (auto code = quorindel::plugins::run_plugin_probe_main(argc, argv)) return *code;
  if (auto code = quorindel::plugins::run_plugin_describe_main(argc, argv)) return *code;
  return quorindel::ui::shell::run_application(argc, argv);
}
