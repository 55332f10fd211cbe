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
//
// Real-time code (the device callback) may not write files or print: it only
// notes where the failure was caught, and the GUI frame reports it:
//
//   catch (...) { core::note_realtime_boundary_failure("device callback"); silence(); }
//   // GUI frame:
//   if (const char* where = core::take_realtime_boundary_failure()) core::report_boundary_failure(where, ...);

#include <string_view>

namespace quorindel::core {

using BoundaryFailureHandler = void (*)(std::string_view where, std::string_view what) noexcept;

// Installs `handler` (nullptr: back to the plain standard-error line).
void set_boundary_failure_handler(BoundaryFailureHandler handler) noexcept;

void report_boundary_failure(std::string_view where, std::string_view what) noexcept;

// Real-time threads: `where` must be a string literal. Wait-free, allocates
// nothing; a second failure before the first is taken is not kept.
void note_realtime_boundary_failure(const char* where) noexcept;
// The place of a noted failure, once; nullptr when none is waiting.
const char* take_realtime_boundary_failure() noexcept;

}  // namespace quorindel::core
