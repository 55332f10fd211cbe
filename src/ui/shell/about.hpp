#pragma once
// The About window: the program's name, version and release, two lines on
// what it is, the libraries it is built on, and the maker's web address.
//
//   each frame: if (show_about_window(show_about, maker_web_address()).link_clicked) open it;

#include <array>
#include <string_view>

namespace quorindel::ui::shell {

inline constexpr std::string_view kVersionText = "1.0";
inline constexpr std::string_view kReleaseText = "July 2026";

// The six credit lines after the program's own: what this build uses for each
// role, in the window's order.
struct CreditLine {
  std::string_view library;
  std::string_view role;
};
inline constexpr std::array<CreditLine, 6> kCredits{{
    {"Dear ImGui", "immediate-mode UI framework"},
    {"RtAudio", "cross-platform audio I/O"},
    {"Quorindel VST3 interface layer", "VST3 plugin hosting"},
    {"Quorindel CLAP interface layer", "CLAP plugin hosting"},
    {"libsndfile", "WAV import/export"},
    {"RtMidi", "MIDI I/O"},
}};

struct AboutWindowOutput {
  bool closed = false;        // title-bar close or "Close"
  bool link_clicked = false;  // "Website / Support →": the caller opens the address
};

// Draws the window while `show_about` is true: "About Quorindel", anchored at
// the centre of the screen (it cannot be dragged), 420 wide, fitted to its
// contents, not resizable or collapsible. The link and the address line are
// left out when `maker_web_address` is empty. Closing sets `show_about` false.
AboutWindowOutput show_about_window(bool& show_about, std::string_view maker_web_address);

}  // namespace quorindel::ui::shell
