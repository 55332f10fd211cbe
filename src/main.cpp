// Quorindel's entry: opens the main window and runs it until it closes.

#include "plugins/probe.hpp"
#include "ui/shell/main_window.hpp"

int main(int argc, char** argv) {
  if (auto code = quorindel::plugins::run_plugin_probe_main(argc, argv)) return *code;
  using namespace quorindel::ui::shell;
  return run_main_window(MainWindowOptions{}, [](const quorindel::ui::widgets::FontSet&) { draw_empty_workspace(); });
}
