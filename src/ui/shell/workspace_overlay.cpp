/*
 * Draws one frame of the workspace and keeps the state that outlives the frame: the caller's
 * stacking list and a panel height per ImGui context and identity. The workspace step shows the
 * background layers, brings the list in line with the open flags, then for each listed panel sums
 * the heights below it, places it and runs its callback. Dragging a panel's strip writes a new
 * height that later reads pick up, and presses reorder the list once all panels are shown. Windows
 * are put in display order last, when their pointers are known. It needs a current ImGui context
 * inside a running frame.
 */
#include "ui/shell/workspace_overlay.hpp"

// Sections: [Kinds and stacking] [Heights] [Panels and layers] [Workspace step]

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/widgets/text.hpp"

namespace quorindel::ui::shell {

// [Kinds and stacking] -----------------------------------------------------------

const char* overlay_identity(OverlayPanel kind) {
  // There is no default case, so the return after the switch is reached only by a value outside
  // the enumerators. The string is both the window name and the seed of the stored height's key,
  // so two kinds must not share one.
  switch (kind) {
    case OverlayPanel::RackPanel: return "ws_instrument_rack";
    case OverlayPanel::MixerPanel: return "ws_mixer";
    case OverlayPanel::PluginManagerPanel: return "ws_plugin_manager";
    case OverlayPanel::AudioEditorPanel: return "ws_audio_editor";
  }
  return "ws_unknown";
}

const char* overlay_title(OverlayPanel kind) {
  switch (kind) {
    case OverlayPanel::RackPanel: return "Instrument Rack";
    case OverlayPanel::MixerPanel: return "Mixer";
    case OverlayPanel::PluginManagerPanel: return "Plugin Manager";
    case OverlayPanel::AudioEditorPanel: return "Audio Editor";
  }
  return "";
}

void OverlayZOrder::bring_to_front(OverlayPanel kind) {
  // Removing first keeps each kind in the list at most once; a kind that was not listed is simply
  // added at the front.
  remove(kind);
  entries_.push_back(kind);
}

void OverlayZOrder::ensure_present(OverlayPanel kind) {
  // A kind already listed keeps its place, while a newly opened one is appended and so appears in
  // front.
  if (std::find(entries_.begin(), entries_.end(), kind) == entries_.end()) entries_.push_back(kind);
}

void OverlayZOrder::remove(OverlayPanel kind) { std::erase(entries_, kind); }

void OverlayZOrder::sync_open(const OverlayOpenFlags& open) {
  std::erase_if(entries_, [&](OverlayPanel kind) { return !open[static_cast<std::size_t>(kind)]; });
}

void OverlayZOrder::synchronise(const OverlayOpenFlags& open) {
  // With the list {Mixer} and rack and mixer open, the rack is appended, giving {Mixer, Rack}. A
  // panel that is closed for one pass and then reopened loses its old place and returns at the
  // front.
  for (OverlayPanel kind : kOverlayPanels) {
    if (open[static_cast<std::size_t>(kind)]) ensure_present(kind);
  }
  sync_open(open);
}

// [Heights] ----------------------------------------------------------------------

float default_overlay_height(float a) { return std::fmin(a, std::fmax(a / 2.0f, kOverlayMinHeight)); }

float clamp_overlay_height(float height, float a) {
  // NaN has to be caught here: fmin and fmax ignore a NaN argument, so it would otherwise come out
  // as the full workspace height.
  if (std::isnan(height)) height = default_overlay_height(a);
  // In a workspace lower than the minimum both bounds meet: with a = 100 every height becomes 100.
  // With a = 600, 50 becomes 120 and 700 becomes 600.
  const float low = std::fmin(a, kOverlayMinHeight);
  return std::fmax(low, std::fmin(height, a));
}

namespace {

// Per-context memory of the stored heights; dropped when the context shuts down.
std::map<ImGuiContext*, ImGuiStorage>& height_memory() {
  static std::map<ImGuiContext*, ImGuiStorage> memory;
  return memory;
}

ImGuiStorage& heights_of(ImGuiContext& context) {
  auto& memory = height_memory();
  auto found = memory.find(&context);
  if (found != memory.end()) return found->second;
  // Reached only on a context's first use, so each context gets one hook. Erasing at shutdown
  // keeps a later context at the same address from inheriting old heights.
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = [](ImGuiContext* ctx, ImGuiContextHook*) { height_memory().erase(ctx); };
  ImGui::AddContextHook(&context, &hook);
  return memory[&context];
}

ImGuiID height_key(const char* identity) {
  // The identity's hash seeds the second hash, which gives each panel its own key in the shared
  // storage.
  const ImGuiID panel = ImHashStr(identity);
  return ImHashStr("height", 0, panel);
}

}  // namespace

float read_overlay_height(ImGuiContext& context, const char* identity, float workspace_height) {
  ImGuiStorage& storage = heights_of(context);
  const ImGuiID key = height_key(identity);
  // NAN marks an entry that was just inserted. The pointer is valid only until the next insertion
  // into this storage, so it is used at once and not kept.
  float* stored = storage.GetFloatRef(key, NAN);
  if (std::isnan(*stored)) *stored = default_overlay_height(workspace_height);
  *stored = clamp_overlay_height(*stored, workspace_height);
  // Since the clamped value is stored, a shrinking workspace lowers the height for good: 500 read
  // at a = 300 becomes 300 and stays 300 when the workspace grows again.
  return *stored;
}

void set_overlay_height(ImGuiContext& context, const char* identity, float height) {
  // Stored as given; the next read clamps it to the workspace.
  heights_of(context).SetFloat(height_key(identity), height);
}

float half_height_stack_offset(ImGuiContext& context, const ImRect& workspace, OverlayPanel kind, bool rack_open,
                               bool mixer_open, bool plugin_manager_open) {
  const float a = workspace.GetHeight();
  const std::array<bool, 3> open{rack_open, mixer_open, plugin_manager_open};
  float offset = 0.0f;
  // The kind's number decides what lies beneath it, not its place in the stacking list, so raising
  // a panel never moves it. With the rack open at 300 and the mixer closed, the plug-in manager
  // gets 300.
  const auto below = static_cast<std::size_t>(kind);
  for (std::size_t i = 0; i < below && i < open.size(); ++i) {
    if (open[i]) offset += read_overlay_height(context, overlay_identity(kOverlayPanels[i]), a);
  }
  return offset;
}

OverlayPlacement place_overlay(const ImRect& workspace, float h, float offset) {
  const float a = workspace.GetHeight();
  OverlayPlacement placement;
  // With a = 600 and an offset of 450, 150 remains, so a stored 300 is shown as 150 and the top
  // edge meets the workspace top. The stored height itself is not changed here.
  placement.max_height = std::fmax(a - offset, std::fmin(a, kOverlayMinHeight));
  placement.height = std::fmin(h, placement.max_height);
  placement.top_left = ImVec2(workspace.Min.x, workspace.Max.y - placement.height - offset);
  return placement;
}

// [Panels and layers] ------------------------------------------------------------

PanelFrameStyle overlay_panel_frame() {
  return {ImGui::GetColorU32(ImGuiCol_WindowBg), ImGui::GetColorU32(ImGuiCol_Border), ImVec2(8.0f, 6.0f)};
}

PanelFrameStyle background_layer_frame() {
  return {ImGui::GetColorU32(ImGuiCol_WindowBg), ImGui::GetColorU32(ImGuiCol_Border), ImVec2(4.0f, 2.0f)};
}

namespace {

// NoBringToFrontOnFocus stops ImGui from raising a clicked window by itself, which would compete
// with the stacking list. NoSavedSettings keeps the positions, set anew each frame, out of the
// settings file.
constexpr ImGuiWindowFlags kPinnedFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus;

// Begins a pinned window in `frame`; returns the window (End is the caller's).
ImGuiWindow* begin_pinned(const char* identity, ImVec2 pos, ImVec2 size, const PanelFrameStyle& frame) {
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.margin);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill);
  ImGui::PushStyleColor(ImGuiCol_Border, frame.border);
  ImGui::Begin(identity, nullptr, kPinnedFlags);
  // Begin has already taken in the padding, border and colours, so popping here keeps them from
  // leaking into child windows and the content. Each push above must be matched in these two
  // counts.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  return ImGui::GetCurrentWindow();
}

bool pressed_on_current_window() {
  // ChildWindows makes a press inside the scrolling body count as a press on the panel, and the
  // other flag keeps the test working while some item is active.
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
    return false;
  }
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
    if (ImGui::IsMouseClicked(button)) return true;
  }
  return false;
}

}  // namespace

OverlayPanelResult show_overlay_panel(ImGuiContext& context, const char* identity, const char* title,
                                      const ImRect& workspace, bool resizable, float stack_offset,
                                      const std::function<void()>& content) {
  const float a = workspace.GetHeight();
  // `context` must be the current context: heights are kept under it, but the drawing calls act on
  // the current one.
  const float h = resizable ? read_overlay_height(context, identity, a) : a;
  const OverlayPlacement placement = place_overlay(workspace, h, stack_offset);
  const float w = workspace.GetWidth();

  OverlayPanelResult result;
  result.window = begin_pinned(identity, placement.top_left, ImVec2(w, placement.height), overlay_panel_frame());
  // Must run while the panel is the current window, before the body child begins.
  result.pressed = pressed_on_current_window();
  ImGui::PushID(identity);
  if (resizable) {
    // InvisibleButton does not accept a zero width, so a very narrow panel still gets one pixel.
    const float strip_width = std::fmax(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 strip_min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##resize", ImVec2(strip_width, 6.0f));
    const float mid = strip_min.y + 3.0f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(strip_min.x, mid), ImVec2(strip_min.x + strip_width, mid),
                                        ImGui::GetColorU32(ImGuiCol_Border));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    if (ImGui::IsItemActive()) {
      const float dy = ImGui::GetIO().MouseDelta.y;
      if (dy != 0.0f) {
        const float m = placement.max_height;
        // The bottom edge is fixed and y grows downwards, so dragging up by 10 (dy = -10) turns
        // 300 into 310. The drag starts from the shown height, not the stored one. The fmin keeps
        // the lower bound from exceeding the upper, which std::clamp requires. This panel is
        // already placed, so it changes size on the next frame.
        const float next = std::clamp(placement.height - dy, std::fmin(m, kOverlayMinHeight), m);
        set_overlay_height(context, identity, next);
      }
    }
  }
  ImGui::AlignTextToFramePadding();
  widgets::styled_text(widgets::TextStyle::heading(), title);
  ImGui::Separator();
  // Only this child scrolls, so the strip and the title stay in place.
  ImGui::BeginChild("##body", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
  // Calling an empty std::function would throw. EndChild, PopID and End must run in any case to
  // keep ImGui's stacks balanced.
  if (content) content();
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::End();
  return result;
}

ImGuiWindow* show_background_layer(ImGuiContext&, const char* identity, const ImRect& workspace,
                                   const std::function<void()>& content) {
  ImGuiWindow* window = begin_pinned(identity, workspace.Min, workspace.GetSize(), background_layer_frame());
  ImGui::PushID(identity);
  if (content) content();
  ImGui::PopID();
  ImGui::End();
  return window;
}

// [Workspace step] ---------------------------------------------------------------

void draw_workspace(const ImRect& workspace, const WorkspaceFlags& flags, OverlayZOrder& order, bool recovery_prompt,
                    const WorkspaceContent& content) {
  ImGuiContext& context = *ImGui::GetCurrentContext();
  ImGuiWindow* piano_roll = nullptr;
  ImGuiWindow* playlist = nullptr;
  if (flags.show_piano_roll) {
    piano_roll = show_background_layer(context, kPianoRollLayerIdentity, workspace, content.piano_roll);
  }
  if (flags.show_playlist) {
    playlist = show_background_layer(context, kPlaylistLayerIdentity, workspace, [&] {
      ImGui::BeginChild("##playlist_scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
      if (content.playlist) content.playlist();
      ImGui::EndChild();
    });
  }

  const OverlayOpenFlags open = flags.overlay_open();
  order.synchronise(open);
  std::vector<ImGuiWindow*> overlay_windows;
  if (!recovery_prompt) {
    // A copy, so the walk stays valid if a content callback changes the list.
    const std::vector<OverlayPanel> walk = order.entries();
    std::vector<OverlayPanel> pressed;
    for (OverlayPanel kind : walk) {
      if (!open[static_cast<std::size_t>(kind)]) continue;
      const bool resizable = kind != OverlayPanel::AudioEditorPanel;
      const float offset =
          kind == OverlayPanel::AudioEditorPanel
              ? 0.0f
              : half_height_stack_offset(context, workspace, kind, open[0], open[1], open[2]);
      // Points at the caller's callback to avoid copying it. It is dereferenced below, so a new
      // kind needs a case here.
      const std::function<void()>* body = nullptr;
      switch (kind) {
        case OverlayPanel::RackPanel: body = &content.instrument_rack; break;
        case OverlayPanel::MixerPanel: body = &content.mixer; break;
        case OverlayPanel::PluginManagerPanel: body = &content.plugin_manager; break;
        case OverlayPanel::AudioEditorPanel: body = &content.audio_editor; break;
      }
      const OverlayPanelResult shown =
          show_overlay_panel(context, overlay_identity(kind), overlay_title(kind), workspace, resizable, offset, *body);
      overlay_windows.push_back(shown.window);
      if (shown.pressed) pressed.push_back(kind);
    }
    // Applied after the walk; the windows gathered above keep this frame's order.
    for (OverlayPanel kind : pressed) order.bring_to_front(kind);
  }

  // Display order, back to front: piano roll, playlist, overlays in list
  // order; everything else stays above.
  for (auto it = overlay_windows.rbegin(); it != overlay_windows.rend(); ++it) ImGui::BringWindowToDisplayBack(*it);
  // Each call sends its window behind all others, so the front-most goes first and the lowest
  // last. For the list {Rack, Mixer} the calls run mixer, rack, playlist, piano roll.
  if (playlist != nullptr) ImGui::BringWindowToDisplayBack(playlist);
  if (piano_roll != nullptr) ImGui::BringWindowToDisplayBack(piano_roll);
}

void apply_float_request(bool float_mixer_requested, bool mixer_docked_back, bool& show_mixer, OverlayZOrder& order) {
  // Floating wins if both flags are set, and with neither nothing changes. Flag and list change
  // together because the next synchronise drops listed panels that are closed.
  if (float_mixer_requested) {
    show_mixer = false;
    order.remove(OverlayPanel::MixerPanel);
  } else if (mixer_docked_back) {
    show_mixer = true;
    order.bring_to_front(OverlayPanel::MixerPanel);
  }
}

}  // namespace quorindel::ui::shell
