#pragma once
// Failures caught where a thread or a library callback begins (scheduler
// pass, device callback, render jobs, MIDI and capture threads): the catch
// block reports them here and the thread goes on where it can.
//
//   try { pass(); } catch (const std::exception& e) {
//     core::report_boundary_failure("scheduler", e.what());
//   } catch (...) { core::report_boundary_failure("scheduler", "unknown exception"); }
//
// The program installs one handler at start-up (it writes the emergency
// autosave and prints a line); until then, and in tests, a report prints
// "{where} failed: {what}" on standard error. Never throws.

#include <string_view>

namespace quorindel::core {

using BoundaryFailureHandler = void (*)(std::string_view where, std::string_view what) noexcept;

// Installs `handler` (nullptr: back to the plain standard-error line).
void set_boundary_failure_handler(BoundaryFailureHandler handler) noexcept;

void report_boundary_failure(std::string_view where, std::string_view what) noexcept;

}  // namespace quorindel::core
