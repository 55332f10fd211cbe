#pragma once
// The mute and solo buttons of channel strips: a 26 x 22 px rectangle with
// rounded corners (radius 4), filled with the on colour when on and
// rgb(48,48,48) when off, its one letter centred in white at size 12.
//
//   if (ms_button(inst.is_muted, "M", IM_COL32(255, 90, 90, 255))) inst.is_muted = !inst.is_muted;
//
// The letter is the button's identity inside the caller's id scope.

#include <imgui.h>

namespace quorindel::ui::panels {

inline const ImVec2 kMsButtonSize{26.0f, 22.0f};
inline constexpr ImU32 kMuteOnColour = IM_COL32(255, 90, 90, 255);
inline constexpr ImU32 kSoloOnColour = IM_COL32(255, 210, 60, 255);

// True in the frame the button is clicked; the caller toggles the flag.
bool ms_button(bool on, const char* letter, ImU32 on_colour);

}  // namespace quorindel::ui::panels
