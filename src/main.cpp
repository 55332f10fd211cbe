// Quorindel's entry: opens the main window and runs it until it closes.

#include "ui/shell/main_window.hpp"

int main() {
  using namespace quorindel::ui::shell;
  return run_main_window(MainWindowOptions{}, [](const quorindel::ui::widgets::FontSet&) { draw_empty_workspace(); });
}
