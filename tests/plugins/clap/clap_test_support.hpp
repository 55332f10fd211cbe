#pragma once
// Where the tests find the test plug-ins and the program, and a descriptor for
// a test .clap file as the folder scan would make it.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/plugin_descriptor.hpp"
#include "plugins/probe.hpp"

namespace quorindel::testing {

inline std::filesystem::path test_clap(std::string_view stem) {
  return std::filesystem::path(QUORINDEL_TEST_CLAP_DIR) / (std::string(stem) + ".clap");
}

inline std::filesystem::path quorindel_executable() { return QUORINDEL_EXECUTABLE; }

// How long the tests give a probe child of the real program that is expected
// to end by itself. The test build runs the whole program under the
// sanitizers, and while the rest of the suite keeps every core busy its
// start-up alone (loading and relocating it) can outlast the 10 s a user's
// probe is given. The deadline only matters when a child hangs; the tests of
// the time-out itself give their own.
inline constexpr std::chrono::milliseconds kTestProbeTimeout{std::chrono::minutes(2)};

// The real program as the probe child, with that deadline.
inline plugins::ProbeOptions real_probe() { return plugins::ProbeOptions{quorindel_executable(), kTestProbeTimeout}; }

inline model::PluginDescriptor clap_descriptor(const std::filesystem::path& path,
                                               std::optional<std::string> clap_id = std::nullopt) {
  model::PluginDescriptor d;
  d.id = d.path = path.string();
  d.name = path.stem().string();
  d.vendor = "Unknown";
  d.tags = {"CLAP"};
  d.clap_plugin_id = std::move(clap_id);
  return d;
}

}  // namespace quorindel::testing
