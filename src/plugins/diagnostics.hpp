#pragma once
// Plug-in load diagnostics: the one-line reports every loader writes to
// standard error, and the texts that name a plug-in file in messages.
//
//   log_plugin_stage(d, "effect load", "no factory")
//     writes "[plugin] Unknown - Foo (/p/Foo.clap) — effect load: no factory\n"
//   plugin_path_label("/p/Foo.vst3") == "Foo.vst3"
//   format_vst3_load_error("/p/Foo.vst3", "load_plugin", "")   == "Foo.vst3: load_plugin"
//   format_vst3_load_error("/p/Foo.vst3", "native editor", "plugin panicked during open")
//     == "Foo.vst3: native editor — plugin panicked during open"
// (the dash is U+2014 with a space on each side).
//
// Each line goes out whole, in one write while standard error is held, so
// lines from the UI, scheduler and render threads do not interleave.

#include <string>
#include <string_view>

#include "model/plugin_descriptor.hpp"

namespace quorindel::plugins {

// Stage names the loaders pass to log_plugin_stage.
inline constexpr std::string_view kStageParamSnapshot = "param snapshot";
inline constexpr std::string_view kStageEffectLoad = "effect load";
inline constexpr std::string_view kStageSubprocessProbe = "subprocess probe";
inline constexpr std::string_view kStageInstrumentLoad = "instrument load";
inline constexpr std::string_view kStageClapInstrumentLoad = "CLAP instrument load";
inline constexpr std::string_view kStageInstrumentSubprocessProbe = "instrument subprocess probe";

// Writes `line` and a line break to standard error in one call. Outside text
// in `line` is copied as it stands, never used as a format string.
void write_stderr_line(std::string_view line);

// The line log_plugin_stage writes, without its line break:
// "[plugin] {display name} ({path}) — {stage}: {error}".
std::string plugin_stage_line(const model::PluginDescriptor& d, std::string_view stage,
                              std::string_view error);

// Writes plugin_stage_line(...) to standard error.
void log_plugin_stage(const model::PluginDescriptor& d, std::string_view stage, std::string_view error);

// The path's last component; the whole text when it has none (empty, a bare
// root, or ending in "..").
std::string plugin_path_label(std::string_view path);

// label + ": " + message, then " — " + detail when the detail is not empty.
std::string format_vst3_load_error(std::string_view path, std::string_view message,
                                   std::string_view detail);

}  // namespace quorindel::plugins
