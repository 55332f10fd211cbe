#pragma once
// The hand-over of a plug-in instrument between the engine and its editor.
//
// Only one instance of a plug-in instrument is active at a time. Before the
// editor manager creates the editor's own instance (UI thread), the engine's
// CLAP instance is taken out: the shell pushes SetPluginInstrumentProcessor
// (id, none), asks the gate to suspend the instrument, and the engine side
// (process_clap_editor_suspend, audio/plugin_rack.hpp) stops, deactivates and
// destroys the instance once the mixer has let go of it, then marks the gate
// ready. While the instrument is in the CLAP-editor-open set, plug-in reloads
// build no source for it; when the editor closes the id leaves the set and a
// plug-in reload builds the source again from the updated slot record.
//
//   auto gate = ClapEditorGate::create();
//   gate->request_suspend(3);          // UI: ready false, request 3
//   gate->active_suspend();            // engine: 3
//   gate->mark_dropped();              // engine: ready true, request none
//   gate->poll_ready();                // UI: true -> open_set->add(3); manager.request_open(...)
//
// Both words are atomics (sequentially consistent). request_suspend then runs
// the engine side's waker (set_waker), under the gate's own small mutex, so a
// sleeping engine thread takes the request at once; nothing else blocks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorindel::plugins {

class ClapEditorGate {
 public:
  // A new gate: no request, not ready.
  static std::shared_ptr<ClapEditorGate> create() { return std::make_shared<ClapEditorGate>(); }

  // UI: ready := false, then request := id (replacing a request not yet served).
  void request_suspend(std::uint64_t instrument_id) noexcept;
  // Engine: the pending request's instrument id, or none.
  std::optional<std::uint64_t> active_suspend() const noexcept;
  // UI: whether the last request has been served.
  bool poll_ready() const noexcept { return ready_.load(); }
  // Engine: ready := true, then request := none.
  void mark_dropped() noexcept;
  // Engine: what request_suspend calls after storing a request (none: no
  // call). Clearing it waits for a call in progress.
  void set_waker(std::function<void()> waker);

 private:
  std::mutex waker_mutex_;
  std::function<void()> waker_;
  // id + 1; 0 is none. The id 2^64 - 1 cannot be requested (no instrument
  // gets it: ids count up from 1), so a request for it stays none and the UI
  // goes on after its frame limit.
  std::atomic<std::uint64_t> request_{0};
  std::atomic<bool> ready_{false};
};

using SharedClapEditorGate = std::shared_ptr<ClapEditorGate>;

// The CLAP-editor-open set: ids of instruments whose plug-in instrument has a
// native editor open or about to open (CLAP and VST3 alike). The shell
// changes it, the engine copies it before every plug-in reload. Besides the
// set it keeps the instruments whose engine source the UI dropped for an
// editor (note_source_dropped), so the next plug-in reload builds them again
// even when their slot record did not change.
//
// Every call waits for the set's own mutex, held only for these few steps.
class ClapEditorOpenSet {
 public:
  static std::shared_ptr<ClapEditorOpenSet> create() { return std::make_shared<ClapEditorOpenSet>(); }

  void add(std::uint64_t instrument_id);
  // True when the id was in the set.
  bool remove(std::uint64_t instrument_id);
  bool contains(std::uint64_t instrument_id) const;
  // Replaces `out` with the ids, ascending (no allocation when `out` has room).
  void copy_into(std::vector<std::uint64_t>& out) const;

  // The UI pushed SetPluginInstrumentProcessor (id, none) for an editor.
  void note_source_dropped(std::uint64_t instrument_id);
  // Engine: moves the noted ids into `out` (replacing it) and forgets them.
  void take_dropped_sources(std::vector<std::uint64_t>& out);

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> open_;      // ascending, unique
  std::vector<std::uint64_t> dropped_;   // ascending, unique
};

using SharedClapEditorOpenSet = std::shared_ptr<ClapEditorOpenSet>;

// The shell's hand-over step for an instrument's editor request, minus the
// engine command: asks the gate to suspend a CLAP instrument (when there is a
// gate) and notes that its source is being dropped. The caller then pushes
// SetPluginInstrumentProcessor (id, none) and waits for poll_ready (CLAP) or
// a few frames (VST3) before adding the id to the set and opening the editor.
void begin_instrument_editor_handover(ClapEditorGate* gate, ClapEditorOpenSet* open_set, std::uint64_t instrument_id,
                                      bool is_clap);

// The shell's step when an instrument's editor closes by any road (native
// window, parameter view, unload, close_all): removes the id from the set
// (the one place that does) and notes its source for rebuilding. The caller
// then sends a plug-in reload so the instrument sounds again.
void clear_clap_editor_open_flag(ClapEditorOpenSet* open_set, std::uint64_t instrument_id);

}  // namespace quorindel::plugins
