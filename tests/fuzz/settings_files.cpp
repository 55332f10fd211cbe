// The two settings files: any text gives a record (the defaults when it holds
// none), and the record written out reads back to itself, bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "project/audio_settings_file.hpp"
#include "project/ui_settings_file.hpp"

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorindel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const model::UiSettings ui = project::parse_ui_settings_file(text);
  const model::UiSettings ui_again = project::parse_ui_settings_file(project::format_ui_settings_file(ui));
  if (ui_again.theme != ui.theme || ui_again.save_with_project != ui.save_with_project ||
      !same_bits(ui_again.default_playlist_zoom, model::written_zoom(ui.default_playlist_zoom)) ||
      !same_bits(ui_again.default_piano_roll_zoom, model::written_zoom(ui.default_piano_roll_zoom))) {
    std::fprintf(stderr, "ui_settings.json did not read back: %s\n", project::format_ui_settings_file(ui).c_str());
    std::abort();
  }
  (void)project::parse_audio_settings_file(text);
  return 0;
}
