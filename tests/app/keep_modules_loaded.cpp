// Preloaded into the program by the smoke test. Makes dlclose a no-op, so the
// OpenGL driver that Mesa loads for the window stays mapped until the process
// ends. Memory that the driver keeps in its own globals is then still
// reachable when the leak checker runs at exit, instead of being reported as
// leaked from an unknown (already unloaded) module that no suppression can
// name. Our own code is checked as usual.

extern "C" int dlclose(void* handle) {
  static_cast<void>(handle);
  return 0;
}
