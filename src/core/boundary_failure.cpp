/*
 * Keeps two process-wide atomic pointers: the handler that reports go to, and one pending failure
 * place that a real-time thread leaves for another thread to take and report.
 */
#include "core/boundary_failure.hpp"

#include <atomic>
#include <cstdio>

namespace quorindel::core {
namespace {
std::atomic<BoundaryFailureHandler> g_handler{nullptr};
std::atomic<const char*> g_realtime_failure{nullptr};
}  // namespace

void set_boundary_failure_handler(BoundaryFailureHandler handler) noexcept { g_handler.store(handler); }

void report_boundary_failure(std::string_view where, std::string_view what) noexcept {
  // Loaded once, so clearing the handler between the test and the call cannot make this call null.
  if (BoundaryFailureHandler handler = g_handler.load()) {
    handler(where, what);
    return;
  }
  std::fprintf(stderr, "%.*s failed: %.*s\n", static_cast<int>(where.size()), where.data(),
               static_cast<int>(what.size()), what.data());
}

void note_realtime_boundary_failure(const char* where) noexcept {
  const char* none = nullptr;
  g_realtime_failure.compare_exchange_strong(none, where);
}

const char* take_realtime_boundary_failure() noexcept { return g_realtime_failure.exchange(nullptr); }

}  // namespace quorindel::core
