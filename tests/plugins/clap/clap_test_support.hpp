#pragma once
// Where the tests find the test plug-ins and the program, and a descriptor for
// a test .clap file as the folder scan would make it.

#include <filesystem>
#include <string>
#include <string_view>

#include "model/plugin_descriptor.hpp"

namespace quorindel::testing {

inline std::filesystem::path test_clap(std::string_view stem) {
  return std::filesystem::path(QUORINDEL_TEST_CLAP_DIR) / (std::string(stem) + ".clap");
}

inline std::filesystem::path quorindel_executable() { return QUORINDEL_EXECUTABLE; }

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
