// Quorindel's entry: start-up, the main window until it closes, shutdown.

#include "ui/shell/startup.hpp"

int main(int argc, char** argv) { return quorindel::ui::shell::run_application(argc, argv); }
