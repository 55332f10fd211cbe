/*
 * Brings plug-in instances back to one thread for their destruction and recurring work. A Scope
 * sets the calling thread's home, which current() hands out. Other threads queue an instance
 * through take(), and serve() deletes it on the thread that calls it. Separately, enrolled
 * instances get their main-thread work from attend(), which ask() can hasten.
 */
#include "plugins/clap_main_thread.hpp"

#include "plugins/clap_host.hpp"

namespace quorindel::plugins {

namespace {

thread_local ClapInstanceHome* tl_home = nullptr;

}  // namespace

std::shared_ptr<ClapInstanceHome> ClapInstanceHome::create(std::function<void()> wake) {
  return std::shared_ptr<ClapInstanceHome>(new ClapInstanceHome(std::move(wake)));
}

ClapInstanceHome::~ClapInstanceHome() {
  // Every instance holds its home, so none can be queued here any more.
}

// Keeps a plain pointer, so the caller's home must outlive the scope; the saved previous home lets
// scopes nest.
ClapInstanceHome::Scope::Scope(const std::shared_ptr<ClapInstanceHome>& home) noexcept : previous_(tl_home) {
  tl_home = home.get();
}

ClapInstanceHome::Scope::~Scope() { tl_home = previous_; }

std::shared_ptr<ClapInstanceHome> ClapInstanceHome::current() {
  return tl_home != nullptr ? tl_home->shared_from_this() : nullptr;
}

bool ClapInstanceHome::take(ClapInstance* instance) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(instance);
    pending_.store(true);
    if (wake_) wake_();
    return true;
  } catch (...) {
    return false;
  }
}

std::size_t ClapInstanceHome::serve() noexcept {
  std::size_t served = 0;
  for (;;) {
    std::vector<ClapInstance*> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(queue_);
      // Cleared under the same lock as the swap, so a take() that follows sets it again and is not
      // lost.
      pending_.store(false);
    }
    if (batch.empty()) break;
    // Each instance drops its hold on this home as it goes; the caller's own
    // reference keeps the home alive meanwhile.
    for (ClapInstance* instance : batch) delete instance;
    served += batch.size();
  }
  return served;
}

void ClapInstanceHome::attend() noexcept {
  const auto now = std::chrono::steady_clock::now();
  if (!asked_.load() && now - last_attended_ < kAttendPeriod) return;
  last_attended_ = now;
  // Cleared before the work runs, so a request made during it brings another pass without waiting
  // out the period.
  asked_.store(false);
  std::lock_guard lock(living_mutex_);
  for (ClapInstance* instance : living_) {
    // A plug-in's failure here must not end the builder.
    try {
      instance->run_main_thread_work();
    } catch (...) {
    }
  }
}

void ClapInstanceHome::enrol(ClapInstance* instance) {
  std::lock_guard lock(living_mutex_);
  living_.push_back(instance);
  living_count_.store(living_.size());
}

void ClapInstanceHome::leave(ClapInstance* instance) noexcept {
  std::lock_guard lock(living_mutex_);
  std::erase(living_, instance);
  living_count_.store(living_.size());
}

void ClapInstanceHome::ask(bool on_audio_thread) noexcept {
  asked_.store(true);
  // An audio thread takes no lock and wakes nobody; its request waits for the next attend().
  if (on_audio_thread) return;
  std::lock_guard lock(mutex_);
  if (!closed_ && wake_) wake_();
}

void ClapInstanceHome::close() noexcept {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_ = nullptr;
  }
  // Runs after the lock is released because serve() takes it again; instances queued before
  // closing are still deleted, later ones refused.
  serve();
}

bool ClapInstanceHome::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace quorindel::plugins
