#pragma once
// Preparing the real program for an X check: a link to it in the check's own
// folder (the program reads plugin_cache.json beside its executable), and
// audio settings that send its output to the check's JACK listener.

#include <cstdio>
#include <filesystem>
#include <string>

#include "model/audio_settings.hpp"
#include "project/audio_settings_file.hpp"

namespace quorindel::app_test {

// `program` hard-linked (or, across file systems, copied) into `folder`; the
// path of the link.
inline std::filesystem::path place_program(const std::filesystem::path& folder, const char* program) {
  const std::filesystem::path placed = folder / "quorindel";
  std::error_code linked;
  std::filesystem::create_hard_link(std::filesystem::absolute(program), placed, linked);
  if (linked) std::filesystem::copy_file(std::filesystem::absolute(program), placed);
  return placed;
}

// The program's audio settings in the data folder `data_home`: output to the
// device `output_device` at 48 kHz, no automatic choice. False (the reason
// printed) when they cannot be written.
inline bool write_output_settings(const std::filesystem::path& data_home, const std::string& output_device) {
  model::AudioSettings settings;
  settings.auto_select_devices = false;
  settings.output_device = output_device;
  settings.sample_rate = 48000;
  if (!project::save_audio_settings_file(data_home / "quorindel" / "audio_settings.json", settings)) {
    std::fprintf(stderr, "FAIL: cannot write the audio settings\n");
    return false;
  }
  return true;
}

}  // namespace quorindel::app_test
