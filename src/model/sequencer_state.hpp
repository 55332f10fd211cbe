#pragma once
// SequencerState: the whole document the user works on — global tuning and
// tempo, patterns and the playlist, instruments and buses with their chains
// and plug-in slots, the master and send chains, the id counters and the
// optional per-project settings — and the resolution of the tuning that
// applies to one bar of a pattern.
//
// There is one document per running program, shared behind one mutex
// (core::Guarded<SequencerState>); every operation here assumes the caller
// holds it. A default-constructed SequencerState is the new document:
//
//   SequencerState doc;      // 12 equal divisions, 120 BPM, master volume 1,
//                            // no patterns, instruments or buses, 4 lanes,
//                            // counters and pattern revision 0, no settings
//   Pattern p; p.id = doc.take_next_pattern_id();    // 0; the counter is now 1
//
// It is a plain value: copying it (clone) copies everything it holds — the
// patterns with their bars, notes and trees, the playlist, the instruments,
// buses and chains, plug-in slots with their state bytes, the catalogue and
// the settings. Nothing in it is shared with another copy or another thread.
//
// Tuning of a bar (effective_tuning_for_bar), the first that applies:
//   1 "bar"         the bar's override, when the index names a bar that has one
//   2 "pattern"     the pattern's override
//   3 "instrument"  the tuning of the first instrument whose id is the
//                   pattern's instrument_id
//   4 "global"      the document's tuning
// Bar 5 of a 2-bar pattern with a pattern override -> "pattern"; a pattern
// naming deleted instrument 3 without overrides -> "global".
//
// The project file stores every field but `project`, `plugin_manager`,
// `pattern_revision` and `selected_instrument` (the project writer and reader
// own the layout).
//
// [SECTION] rhythm-tree project record
// [SECTION] the document
// [SECTION] tuning of a bar

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/audio_settings.hpp"
#include "model/bus.hpp"
#include "model/effect_model.hpp"
#include "model/hosted_plugin.hpp"
#include "model/instrument.hpp"
#include "model/pattern.hpp"
#include "model/playlist.hpp"
#include "model/plugin_manager_state.hpp"
#include "model/rhythm_tree.hpp"
#include "model/time_signature.hpp"
#include "model/tuning.hpp"
#include "model/ui_settings.hpp"

namespace quorindel::model {

// [SECTION] rhythm-tree project record ------------------------------------------

// The rhythm-tree editor's own record: one tree and the meter it is laid out
// in. Not stored in project files and untouched by loading one; the offline
// renderer takes its beats_per_bar. New: one division, volume 1, pan 0, no
// sample, no children, 4/4.
struct Project {
  RhythmNode root;
  TimeSignature time_signature{4, 4};

  bool operator==(const Project&) const = default;
};

// [SECTION] the document ----------------------------------------------------------

inline constexpr float kDefaultBpm = 120.0f;
// The tempo range the transport bar offers and an opened project is held to.
inline constexpr float kMinBpm = 20.0f;
inline constexpr float kMaxBpm = 400.0f;
inline constexpr float kDefaultMasterVolume = 1.0f;

struct SequencerState {
  Project project;                                  // not stored
  Tuning tuning;                                    // global tuning: 12 equal divisions, offset 0
  EffectChain master_effects;
  std::vector<HostedPlugin> master_plugin_inserts;
  std::array<EffectChain, kSendCount> send_effects;                       // send A, send B
  std::array<std::vector<HostedPlugin>, kSendCount> send_plugin_inserts;  // send A, send B
  std::vector<Bus> buses;
  PluginManagerState plugin_manager;                // not stored
  std::vector<Pattern> patterns;
  Playlist playlist;                                // empty, 4 lanes
  std::vector<Instrument> instruments;
  std::optional<AudioSettings> audio_settings;      // per-project audio settings
  std::optional<UiSettings> ui_settings;            // per-project UI settings
  float bpm = kDefaultBpm;                          // tempo, beats per minute
  float master_volume = kDefaultMasterVolume;       // linear gain
  // The ids the next created pattern, instrument and bus receive.
  std::uint64_t next_pattern_id = 0;
  std::uint64_t next_instrument_id = 0;
  std::uint64_t next_bus_id = 0;
  // Counts changes of the pattern list; caches of the patterns compare it with
  // the value they copied at (not stored).
  std::uint64_t pattern_revision = 0;
  // Index into `instruments` of the instrument selected in the editors; a
  // pattern created meanwhile is played by it (not stored).
  std::optional<std::size_t> selected_instrument;

  // A deep copy of the whole document (the same as copying the value).
  SequencerState clone() const { return *this; }

  // Each returns the counter's value and increments the counter.
  std::uint64_t take_next_pattern_id() noexcept { return next_pattern_id++; }
  std::uint64_t take_next_instrument_id() noexcept { return next_instrument_id++; }
  std::uint64_t take_next_bus_id() noexcept { return next_bus_id++; }

  // First element with the id, or nullptr.
  const Pattern* pattern_by_id(std::uint64_t id) const noexcept;
  Pattern* pattern_by_id(std::uint64_t id) noexcept;
  const Instrument* instrument_by_id(std::uint64_t id) const noexcept;
  Instrument* instrument_by_id(std::uint64_t id) noexcept;
  const Bus* bus_by_id(std::uint64_t id) const noexcept;
  Bus* bus_by_id(std::uint64_t id) noexcept;

  // The selected instrument, or nullptr when none is selected or the index is
  // past the end of `instruments`.
  const Instrument* selected_instrument_entry() const noexcept;
  Instrument* selected_instrument_entry() noexcept;

  bool operator==(const SequencerState&) const = default;
};

// [SECTION] tuning of a bar -----------------------------------------------------

// The level a bar's tuning came from.
enum class TuningSource : std::uint8_t { Bar = 0, Pattern = 1, Instrument = 2, Global = 3 };

// "bar", "pattern", "instrument" or "global".
std::string_view tuning_source_name(TuningSource source) noexcept;

// Which level applies to bar `bar_index` of `pattern` (see the header comment).
TuningSource tuning_source_for_bar(const Pattern& pattern, std::size_t bar_index,
                                   std::span<const Instrument> instruments) noexcept;

// The tuning that applies, without copying: a reference into `pattern`,
// `instruments` or `global`, valid as long as they are. Allocates nothing.
const Tuning& bar_tuning(const Pattern& pattern, std::size_t bar_index, std::span<const Instrument> instruments,
                         const Tuning& global) noexcept;

// A copy of the tuning that applies to the bar.
Tuning effective_tuning_for_bar(const Pattern& pattern, std::size_t bar_index,
                                std::span<const Instrument> instruments, const Tuning& global);

// tuning_source_name(tuning_source_for_bar(...)).
std::string_view tuning_source_label(const Pattern& pattern, std::size_t bar_index,
                                     std::span<const Instrument> instruments) noexcept;

// The same over the document's instruments and global tuning.
Tuning effective_tuning_for_bar(const SequencerState& doc, const Pattern& pattern, std::size_t bar_index);

}  // namespace quorindel::model
