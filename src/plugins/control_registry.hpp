#pragma once
// PluginControlRegistry: how parameter values, MIDI and transport changes
// reach running plug-ins from other threads. One shared registry is created
// at start-up (and one privately by each offline render); it holds two
// independent maps, each behind its own short mutex, never both held at once:
//
//   1. VST3 controls: PluginSlotKey -> the real-time control handle of a
//      running VST3 plug-in (the producer side of its control queue; the VST3
//      host layer implements Vst3RealtimeControl). The map owns one reference.
//   2. CLAP pending values: PluginSlotKey -> ordered list of (parameter id,
//      value); each id at most once, a new id appended, a known id
//      overwritten in place. Values stay until clear(), so a CLAP adapter
//      peeking every block always sees every value set so far.
//
//   auto reg = PluginControlRegistry::create();
//   reg->set_parameter(key, 5, 1.7);         // no VST3 control: CLAP list {(5, 1.0)}
//   reg->peek_clap_pending(key);             // {{5, 1.0}}
//
// Threads: the UI, the scheduler and offline renders call the plain
// operations, which wait for the map's mutex (held only for a lookup and a
// queue push or a short copy). The audio callback uses only the try_
// operations, which never wait and never grow a map or a list: a parameter
// change that finds a mutex busy, no CLAP list or no room in it goes into a
// ring made at creation (room for kDeferredParameterRoom changes), and a
// non-real-time thread applies it later (apply_deferred_parameters; the
// plain set_parameter does so first, too). A full ring loses the change and
// counts it.
//
//   reg->try_set_parameter(key, 5, 0.5);     // audio thread: never waits
//   reg->apply_deferred_parameters();        // scheduler pass or UI frame
//
// A third map holds each insert slot's dry/wet mix cell: the running adapter
// reads it once per block without a lock, the UI writes it while "wet" is
// dragged, so the mix changes without rebuilding the rack.
//
//   auto cell = reg->mix_cell(key, 0.5f);    // builder: the adapter keeps it
//   reg->set_mix(key, 0.25f);                // UI: the running adapter follows

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/guarded.hpp"
#include "core/spsc_ring.hpp"
#include "plugins/slot_key.hpp"

namespace quorindel::plugins::vst3 {
class IEditController;
}  // namespace quorindel::plugins::vst3

namespace quorindel::plugins {

// A short (channel-voice) MIDI message: status byte and two data bytes.
// {0xB0 | channel, 123, 0} is All Notes Off on that channel.
using ShortMidiMessage = std::array<std::uint8_t, 3>;

// The producer side of a running VST3 plug-in's control queue. Everything
// pushed is applied at the start of the plug-in's next processing call. Each
// push returns false when the queue is full (the message is then lost).
// Implementations must be callable from any thread and never block.
class Vst3RealtimeControl {
 public:
  virtual ~Vst3RealtimeControl() = default;

  virtual bool push_parameter(std::uint32_t param_id, double normalized_value) = 0;
  virtual bool push_midi(const ShortMidiMessage& message) = 0;
  virtual bool push_tempo(double bpm) = 0;
  virtual bool push_playing(bool playing) = 0;

 protected:
  Vst3RealtimeControl() = default;
  Vst3RealtimeControl(const Vst3RealtimeControl&) = default;
  Vst3RealtimeControl& operator=(const Vst3RealtimeControl&) = default;
};

using Vst3ControlHandle = std::shared_ptr<Vst3RealtimeControl>;

// The edit controller of a running VST3 instance, for the values the
// program sets (sliders, presets, automation): the processor hears them
// through the control queue, the controller — its editor, its parameter
// list, the controller part of its state — through this link, on the GUI
// thread only. The runner that owns the plug-in detaches the link before it
// releases it; a detached link does nothing.
class Vst3ControllerLink {
 public:
  explicit Vst3ControllerLink(vst3::IEditController* controller) noexcept : controller_(controller) {}
  // GUI thread: setParamNormalized on the controller.
  void set(std::uint32_t param_id, double normalized);
  // The controller's current value (nullopt once detached).
  std::optional<double> get(std::uint32_t param_id);
  void detach() noexcept;

 private:
  std::mutex mutex_;
  vst3::IEditController* controller_;
};

using Vst3ControllerHandle = std::shared_ptr<Vst3ControllerLink>;

// A value the program gave a slot, waiting for the GUI thread to hand it to
// the slot's VST3 controller.
struct ControllerUpdate {
  PluginSlotKey key;
  std::uint32_t param_id = 0;
  double value = 0.0;  // normalized 0..1
};

// An insert slot's dry/wet mix, 0..1, shared by the registry and the running
// adapter.
using PluginMixCell = std::shared_ptr<std::atomic<float>>;

// One parameter value waiting for a CLAP plug-in.
struct ClapParamValue {
  std::uint32_t param_id = 0;
  double value = 0.0;  // normalized 0..1
  friend bool operator==(const ClapParamValue&, const ClapParamValue&) = default;
};

// Room of the ring of parameter changes the audio thread could not apply at
// once, and of a CLAP slot's pending list when it is registered.
inline constexpr std::size_t kDeferredParameterRoom = 256;
inline constexpr std::size_t kClapPendingRoom = 64;

class PluginControlRegistry {
 public:
  using Vst3Map = std::unordered_map<PluginSlotKey, Vst3ControlHandle>;
  using ClapMap = std::unordered_map<PluginSlotKey, std::vector<ClapParamValue>>;

  // The registered VST3 controls while their mutex is held.
  class Vst3Controls {
   public:
    explicit Vst3Controls(Vst3Map& map) noexcept : map_(map) {}
    // f(const PluginSlotKey&, Vst3RealtimeControl&) for every control.
    template <class F>
    void for_each(F&& f) const {
      for (auto& [key, control] : map_) {
        if (control) f(key, *control);
      }
    }

   private:
    Vst3Map& map_;
  };

  // A new shared registry with both maps empty.
  static std::shared_ptr<PluginControlRegistry> create();

  PluginControlRegistry() : controller_ring_(kDeferredParameterRoom), deferred_(kDeferredParameterRoom) {}
  PluginControlRegistry(const PluginControlRegistry&) = delete;
  PluginControlRegistry& operator=(const PluginControlRegistry&) = delete;

  // Stores the control under the key, releasing the one stored there before,
  // and the controller link (none: values reach the processor only).
  void register_vst3(const PluginSlotKey& key, Vst3ControlHandle control, Vst3ControllerHandle controller = nullptr);

  // Adds an empty pending list for a CLAP slot, with room for
  // kClapPendingRoom values; a list already there stays with its values
  // (values set before the plug-in was built reach it).
  void register_clap_slot(const PluginSlotKey& key);

  // Clamps the value to 0..1 (NaN counts as 0), then gives it to the key's
  // VST3 control when there is one; otherwise stores it in the key's CLAP
  // list (created when absent), overwriting that id's entry or appending.
  // Applies the deferred changes first, so a later value is never
  // overwritten by an earlier one.
  void set_parameter(const PluginSlotKey& key, std::uint32_t param_id, double value);

  // Audio thread (the only caller): set_parameter without waiting or
  // allocating. The value goes to the key's VST3 control, or into the key's
  // CLAP list when that entry exists or the list has room; otherwise (a
  // mutex busy, no list, no room) it is deferred. False only when the
  // deferral ring was full and the change is lost.
  bool try_set_parameter(const PluginSlotKey& key, std::uint32_t param_id, double value) noexcept;

  // Non-real-time: applies the deferred changes in the order they came, with
  // set_parameter's rules; returns how many. Returns 0 at once while another
  // thread is applying them.
  std::size_t apply_deferred_parameters();

  // GUI thread, once a frame: hands every value set for a VST3 slot since the
  // last call (automation from the audio thread through a ring, the rest
  // through a short list) to that slot's controller, in order, and returns
  // them (an open editor's own instance wants them too).
  std::vector<ControllerUpdate> apply_controller_updates();

  // Changes lost because the deferral ring was full, since creation.
  std::uint64_t lost_parameter_count() const noexcept { return lost_.load(std::memory_order_relaxed); }

  // Pushes a short MIDI message / a tempo / a playing state to the key's VST3
  // control. False when the key has no VST3 control or its queue is full.
  bool send_vst3_midi(const PluginSlotKey& key, const ShortMidiMessage& message);
  bool set_vst3_slot_tempo(const PluginSlotKey& key, double bpm);
  bool set_vst3_slot_playing(const PluginSlotKey& key, bool playing);

  // The key's mix cell, made when absent, holding `mix` clamped to 0..1
  // (NaN: 1). Non-real-time (a builder).
  PluginMixCell mix_cell(const PluginSlotKey& key, float mix);
  // Stores `mix` (clamped as above) in the key's cell; false when the key has
  // none (no running adapter follows it). UI thread.
  bool set_mix(const PluginSlotKey& key, float mix);

  // A copy of the key's pending CLAP list (empty when absent); the list stays.
  std::vector<ClapParamValue> peek_clap_pending(const PluginSlotKey& key) const;
  // The same into `out` (replacing its contents): no allocation once `out`
  // has room for the list. Waits for the mutex.
  void peek_clap_pending_into(const PluginSlotKey& key, std::vector<ClapParamValue>& out) const;
  // Audio thread: the same without waiting or allocating. False, with `out`
  // left unchanged, when the mutex is busy or the list does not fit the room
  // of `out`.
  bool try_peek_clap_pending_into(const PluginSlotKey& key, std::vector<ClapParamValue>& out) const noexcept;

  // Releases every VST3 control (and controller link) and forgets every CLAP
  // list and mix cell (one map after the other; never two locks at once).
  void clear();
  // clear() for the keys of one rack only (a rebuilt rack's slots).
  void clear_target(const PluginRackTarget& target);

  // Runs f(Vst3RealtimeControl&) on the key's control while holding the VST3
  // mutex (several pushes under one hold); false when the key has none.
  template <class F>
  bool with_vst3_control(const PluginSlotKey& key, F&& f) {
    auto map = vst3_.lock();
    const auto it = map->find(key);
    if (it == map->end() || !it->second) return false;
    std::forward<F>(f)(*it->second);
    return true;
  }

  // Runs f(const PluginSlotKey&, Vst3RealtimeControl&) on every registered
  // control under one hold of the VST3 mutex (waiting for it).
  template <class F>
  void for_each_vst3_control(F&& f) {
    auto map = vst3_.lock();
    Vst3Controls(*map).for_each(std::forward<F>(f));
  }

  // Audio thread: runs f(Vst3Controls) once if the VST3 mutex is free at once
  // and returns true; false (f not called) when it is busy.
  template <class F>
  bool try_with_vst3_controls(F&& f) {
    auto map = vst3_.try_lock();
    if (!map) return false;
    std::forward<F>(f)(Vst3Controls(**map));
    return true;
  }

 private:
  struct DeferredParameter {
    PluginSlotKey key;
    std::uint32_t param_id = 0;
    double value = 0.0;
  };
  void defer(const PluginSlotKey& key, std::uint32_t param_id, double value) noexcept;
  void store_clamped(const PluginSlotKey& key, std::uint32_t param_id, double clamped);

  void note_controller_value(const PluginSlotKey& key, std::uint32_t param_id, double value);

  core::Guarded<Vst3Map> vst3_;
  core::Guarded<std::unordered_map<PluginSlotKey, Vst3ControllerHandle>> controllers_;
  core::SpscRing<DeferredParameter> controller_ring_;         // audio thread in, GUI thread out
  core::Guarded<std::vector<ControllerUpdate>> controller_list_;  // other threads in, GUI thread out
  mutable core::Guarded<ClapMap> clap_;  // mutable: the const peeks may try its lock
  core::Guarded<std::unordered_map<PluginSlotKey, PluginMixCell>> mixes_;
  core::SpscRing<DeferredParameter> deferred_;  // audio thread in, non-real-time threads out
  mutable std::mutex deferred_out_;             // one applier at a time (tried, never waited for)
  std::atomic<std::uint64_t> lost_{0};
};

using SharedPluginControlRegistry = std::shared_ptr<PluginControlRegistry>;

}  // namespace quorindel::plugins
