#pragma once
// SchedulerSnapshot: the scheduler thread's own copies of the arrangement,
// so a pass never locks the document. Only a scheduler reload writes it
// (scheduler_reload.hpp); the clip, automation and meter steps read it.
//
//   SchedulerSnapshot s;              // empty lists, 12 equal divisions, generation 0,
//                                     // no pattern revision copied yet, master volume 1
//   s.instrument(7)                   // the instrument with id 7 (the later of two), or nullptr
//   s.pattern(3)                      // the first pattern with id 3, or nullptr
//
// ReloadContext: what a reload is handed besides its scope, the document and
// the snapshot. PluginRackStep and ClapEditorGateHook are the seams through
// which the plug-in rack reload and the CLAP editor gate join the scheduler.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/engine_sends.hpp"
#include "audio/transport.hpp"
#include "core/flat_map.hpp"
#include "model/automation.hpp"
#include "model/instrument.hpp"
#include "model/pattern.hpp"
#include "model/playlist.hpp"
#include "model/sequencer_state.hpp"
#include "model/time_signature_markers.hpp"
#include "model/tuning.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/load_error_registry.hpp"
#include "plugins/transport_state.hpp"

namespace quorindel::audio {

struct SchedulerSnapshot {
  std::vector<model::PatternClip> pattern_clips;
  std::vector<model::AudioPlaylistClip> audio_clips;
  std::vector<model::TimeSigMarker> meter_markers;
  // normalized_markers(meter_markers), kept with them so a pass need not
  // normalize (which allocates).
  std::vector<model::TimeSigMarker> normalized_meter_markers{model::TimeSigMarker{}};
  model::PlaylistAutomation automation;
  std::vector<model::Pattern> patterns;
  std::vector<model::Instrument> instruments;
  // Instrument id -> index in `instruments`; of two instruments with one id
  // the later wins.
  core::FlatMap<std::uint64_t, std::size_t> instrument_lookup;
  model::Tuning global_tuning;
  std::uint64_t playlist_generation = 0;
  // The document's pattern_revision whose patterns are copied; none before
  // the first copy.
  std::optional<std::uint64_t> pattern_revision;
  float master_volume = 1.0f;  // base of playlist master-volume automation

  const model::Instrument* instrument(std::uint64_t id) const noexcept;
  const model::Pattern* pattern(std::uint64_t id) const noexcept;

  // Replaces the meter markers and their normalized form.
  void set_meter_markers(const std::vector<model::TimeSigMarker>& markers);
  // Rebuilds instrument_lookup from `instruments`.
  void rebuild_instrument_lookup();
};

struct ReloadContext;

// The plug-in rack reload: rebuilds plug-in chains and plug-in instruments
// and sends them with the channel state. It runs inside a reload whose scope
// has the plug-in bit, after the instruments were copied, and owns what must
// persist between reloads (the CLAP keepalives and instrument instances).
class PluginRackStep {
 public:
  virtual ~PluginRackStep() = default;
  virtual void reload(const model::SequencerState& document, const SchedulerSnapshot& snapshot,
                      ReloadContext& context) = 0;
  // The stream's rate changed: the next reload builds every plug-in again,
  // changed or not, so each is activated at the new rate.
  virtual void rebuild_everything() = 0;

 protected:
  PluginRackStep() = default;
  PluginRackStep(const PluginRackStep&) = default;
  PluginRackStep& operator=(const PluginRackStep&) = default;
};

// The scheduler's side of the CLAP editor gate: run at the start of every
// pass, and asked for a copy of the CLAP-editor-open set before every reload.
class ClapEditorGateHook {
 public:
  virtual ~ClapEditorGateHook() = default;
  // Hands plug-in instrument instances over to or back from their editors.
  virtual void process_suspend() = 0;
  // Replaces `out` with the ids of instruments whose plug-in instrument has
  // its native editor open (waiting for the set's lock; empty when broken).
  virtual void copy_open_set(std::vector<std::uint64_t>& out) = 0;

 protected:
  ClapEditorGateHook() = default;
  ClapEditorGateHook(const ClapEditorGateHook&) = default;
  ClapEditorGateHook& operator=(const ClapEditorGateHook&) = default;
};

struct ReloadContext {
  AudioCommandProducer* audio = nullptr;  // the AudioCommandQueue producer (required)
  Transport* transport = nullptr;         // the scheduler's transport (required)
  TempoCell* tempo_cell = nullptr;        // the published tempo; may be null
  // What the mixer was last sent, so a reload rebuilds only changed chains
  // (required).
  EngineRackRecord* sent = nullptr;
  std::uint32_t mixer_sample_rate = 48000;  // the rate chains are built for
  // Plug-in items for the rack step.
  plugins::SharedPluginControlRegistry controls;
  plugins::SharedPluginLoadErrorRegistry load_errors;
  plugins::SharedPluginTransportState plugin_transport;
  std::vector<std::uint64_t> clap_editor_open;  // copied before the reload
  PluginRackStep* plugin_rack = nullptr;        // none: the plug-in bit resends the channels
};

}  // namespace quorindel::audio
