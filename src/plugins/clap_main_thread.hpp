#pragma once
// The home of CLAP instances: the thread that is their main thread for their
// whole life, and the way back to it for an instance whose last holder lets
// go somewhere else.
//
// A CLAP instance's main thread is the thread that created it (clap_host.hpp)
// and never changes. Every main-thread call — init, activate, deactivate,
// destroy, state, a parameter flush outside processing, gui, on_main_thread —
// must be made there. The engine's instances are created on the plug-in
// rack's builder thread (audio/plugin_rack.hpp) and held by the mixer's
// adapters and the rack's keepalives; the adapters die wherever the retire
// ring is collected (the scheduler pass, a UI frame) or where the audio
// output is torn down. So the builder thread is made a home:
//
//   auto home = ClapInstanceHome::create([&] { wake_builder(); });   // builder side
//   { ClapInstanceHome::Scope here(home);                            // on the builder thread
//     build_effect_chain(...); }     // every instance created here has `home`
//   ...
//   home->serve();                    // builder thread, when woken: destroys what came back
//   home->close();                    // builder thread, last: serves, then refuses
//
// When the last reference to an instance with a home goes on any other
// thread, the instance is not destroyed there: it is queued to its home
// (take), the home's waker runs, and the home's thread destroys it at its
// next serve — stopping processing, deactivating and destroying the plug-in
// on its main thread. An instance whose last reference goes on its main
// thread, or that has no home (created by the UI for an editor or a
// snapshot, by a render job, by a test), is destroyed at once.
//
// After close an instance that comes back is destroyed where it is, as the
// last resort; the shell keeps the order that prevents it (the audio output
// and the retire ring are emptied before the rack closes its home).
//
// take never waits for the home's thread: it takes the home's own mutex for
// a push and runs the waker under it (the waker may take its owner's lock
// to notify; the owner never takes the home's mutex while holding that lock:
// it reads pending() without it).
//
// The home also serves its living instances' own main-thread work: an
// on_main_thread call the plug-in asked for, its timers and its descriptors
// (ClapInstance::run_main_thread_work), at each attend when one was asked
// for or kAttendPeriod has passed. An ask from any thread but the audio
// thread runs the waker at once; the audio thread only sets a flag (asked),
// so while instances live (attending) the owner looks again every
// kAttendPeriod.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorindel::plugins {

class ClapInstance;

class ClapInstanceHome : public std::enable_shared_from_this<ClapInstanceHome> {
 public:
  // A home served by the calling thread's owner; `wake` is called (under the
  // home's mutex) whenever an instance comes back, and never after close.
  static std::shared_ptr<ClapInstanceHome> create(std::function<void()> wake);
  ~ClapInstanceHome();
  ClapInstanceHome(const ClapInstanceHome&) = delete;
  ClapInstanceHome& operator=(const ClapInstanceHome&) = delete;

  // Marks the calling thread as the home's thread while it lives: instances
  // created on it get this home. Scopes nest (the innermost counts).
  class Scope {
   public:
    explicit Scope(const std::shared_ptr<ClapInstanceHome>& home) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ClapInstanceHome* previous_;
  };
  // The home of the calling thread's innermost scope, or null.
  static std::shared_ptr<ClapInstanceHome> current();

  // Any thread: hands `instance` (its last reference gone) to the home.
  // False when the home is closed or the queue could not grow: the caller
  // destroys it then.
  bool take(ClapInstance* instance) noexcept;
  // True while instances wait to be destroyed (no lock).
  bool pending() const noexcept { return pending_.load(); }
  // The home's thread: destroys every instance handed back so far; how many.
  std::size_t serve() noexcept;
  // The home's thread: serves, then refuses every later take. Idempotent.
  void close() noexcept;
  bool closed() const;

  // How often an owner with living instances looks at them unasked.
  static constexpr std::chrono::milliseconds kAttendPeriod{50};
  // The home's thread, as an instance is created with this home: its
  // main-thread work is served from now on.
  void enrol(ClapInstance* instance);
  // Any thread, as the instance is destroyed.
  void leave(ClapInstance* instance) noexcept;
  // Any thread: an instance asked for its main thread. No lock and no wake
  // on the audio thread.
  void ask(bool on_audio_thread) noexcept;
  bool asked() const noexcept { return asked_.load(); }
  // The home's thread: runs the living instances' main-thread work when it
  // was asked for or kAttendPeriod has passed since the last run.
  void attend() noexcept;
  // True while instances created with this home live.
  bool attending() const noexcept { return living_count_.load() != 0; }

 private:
  explicit ClapInstanceHome(std::function<void()> wake) : wake_(std::move(wake)) {}

  mutable std::mutex mutex_;
  std::function<void()> wake_;
  std::vector<ClapInstance*> queue_;
  std::atomic<bool> pending_{false};
  bool closed_ = false;

  // Held while the home's thread runs the living instances' work, and by a
  // destructor taking its instance off the list.
  std::mutex living_mutex_;
  std::vector<ClapInstance*> living_;
  std::atomic<std::size_t> living_count_{0};
  std::atomic<bool> asked_{false};
  std::chrono::steady_clock::time_point last_attended_{};   // the home's thread only
};

using SharedClapInstanceHome = std::shared_ptr<ClapInstanceHome>;

}  // namespace quorindel::plugins
