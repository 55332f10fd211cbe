/*
 * Runs ImGui frames without a window and lets tests act on what was drawn. While a frame runs,
 * g_recording points at its fixture, and the ItemAdd wrapper copies each identified item of that
 * fixture's context into its list. Lookups then hash a label against the recorded seeds, and the
 * gestures turn the item found into mouse positions, button changes and further frames. Input
 * setters only change state that the next frame reads, so a lookup describes the last frame run,
 * not input set since. The font atlas is shared by the fixtures, while each has its own context.
 */
#include "support/imgui_fixture.hpp"

// Sections: [Item recording] [Shared fonts] [Fixture]

#include <GLFW/glfw3.h>  // key codes only; nothing here opens a window

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quorindel::testing {
namespace {

// The fixture whose frame is running; items are recorded into it.
ImGuiFixture* g_recording = nullptr;

}  // namespace
}  // namespace quorindel::testing

// [Item recording] ------------------------------------------------------------
// GUI test executables link with --wrap=<ImGui::ItemAdd> (tests/CMakeLists.txt),
// which sends every call of ImGui::ItemAdd from ImGui's widget and table code
// here; __real_... is the library's own ItemAdd. The symbol names are the
// Itanium C++ mangling of
//   bool ImGui::ItemAdd(const ImRect&, ImGuiID, const ImRect*, ImGuiItemFlags).
extern "C" bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                          ImGuiItemFlags extra_flags);

extern "C" bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                          ImGuiItemFlags extra_flags) {
  // The real call goes first because its result is both recorded as the item's visibility and
  // returned unchanged, so widgets behave as they would without the wrapper.
  const bool visible = __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, extra_flags);
  ImGuiContext* g = ImGui::GetCurrentContext();
  using quorindel::testing::g_recording;
  // Items of another context, and calls made while no fixture frame runs, pass through unrecorded.
  // So do items with id 0, which no label lookup could tell apart.
  if (g_recording != nullptr && g == &g_recording->context() && id != 0 && g->CurrentWindow != nullptr) {
    const ImGuiWindow& window = *g->CurrentWindow;
    quorindel::testing::ImGuiItem item;
    item.id = id;
    item.rect = bb;
    item.seed = window.IDStack.back();
    item.window = window.Name;
    item.root_window = window.RootWindow != nullptr ? window.RootWindow->Name : window.Name;
    item.visible = visible;
    g_recording->record_item(item);
  }
  return visible;
}

namespace quorindel::testing {
namespace {

// [Shared fonts] --------------------------------------------------------------

// Building the atlas rasterises a few thousand glyphs; do it once per process.
struct SharedFonts {
  ImFontAtlas atlas;
  ui::widgets::FontSet set;

  SharedFonts() {
    set = ui::widgets::add_fonts(atlas);
    if (!atlas.Build()) throw std::runtime_error("ImGuiFixture: the font atlas did not build");
  }
};

// The function-local static is built on first use and outlives the fixtures that point into its
// atlas. Should the build throw, the static stays uninitialised and the next call tries again.
SharedFonts& shared_fonts() {
  static SharedFonts fonts;
  return fonts;
}

// The GLFW back end's key map (imgui_impl_glfw.cpp, 1.86).
void map_keys_like_glfw(ImGuiIO& io) {
  // Each KeyMap entry is an index into io.KeysDown, the array key_down() and key_up() write using
  // the same GLFW codes.
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
  io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
  io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
  io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
  io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

// Guards the index into io.KeysDown, whose length is taken from the array's own type.
// GLFW_KEY_UNKNOWN is -1 and is therefore rejected as well.
void check_key(int key) {
  constexpr int kKeyCount = static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]));
  if (key < 0 || key >= kKeyCount) {
    throw std::out_of_range("ImGuiFixture: key code " + std::to_string(key) + " is not a GLFW key code");
  }
}

void check_button(ImGuiMouseButton button) {
  if (button < 0 || button >= ImGuiMouseButton_COUNT) {
    throw std::out_of_range("ImGuiFixture: mouse button " + std::to_string(button) + " out of range");
  }
}

std::string describe(std::string_view label, std::string_view window) {
  std::string text = "\"" + std::string(label) + "\"";
  if (!window.empty()) text += " in window \"" + std::string(window) + "\"";
  return text;
}

// Tolerates movement below half a pixel on each axis: a shift of 0.4 counts as the same place, one
// of 0.5 does not.
bool near(ImVec2 a, ImVec2 b) { return std::fabs(a.x - b.x) < 0.5f && std::fabs(a.y - b.y) < 0.5f; }

}  // namespace

// [Fixture] -------------------------------------------------------------------

ImGuiFixture::ImGuiFixture(ImVec2 display_size) {
  SharedFonts& fonts = shared_fonts();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext(&fonts.atlas);
  ImGuiIO& io = context_->IO;
  // Without an ini file no window positions or sizes are loaded or saved, so one test's layout
  // cannot leak into another.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display_size;
  io.DeltaTime = 1.0f / 60.0f;
  io.FontDefault = fonts.set.regular;
  // ImGui's convention for "no mouse", so nothing is hovered until a test moves it.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  map_keys_like_glfw(io);
  frame_input_.attach(io);
  // CreateContext makes the new context current only when none was.
  ImGui::SetCurrentContext(previous != nullptr ? previous : context_);
}

ImGuiFixture::~ImGuiFixture() {
  if (g_recording == this) g_recording = nullptr;
  // Detached while the context still exists, since attach() was given that context's io.
  frame_input_.detach();
  ImGui::DestroyContext(context_);  // leaves the shared atlas alone
}

const ui::widgets::FontSet& ImGuiFixture::fonts() const { return shared_fonts().set; }

void ImGuiFixture::frame(const Draw& draw) {
  ImGui::SetCurrentContext(context_);
  // Cleared at the start rather than the end of a frame, so the items stay available between
  // frames.
  items_.clear();
  g_recording = this;
  frame_input_.begin_frame(io());
  ImGui::NewFrame();
  try {
    if (draw) draw();
  } catch (...) {
    // Closes whatever windows and scopes `draw` left open, because EndFrame expects a balanced
    // stack. Render is skipped, but the frame still counts and recording stops before the
    // exception leaves.
    ImGui::ErrorCheckEndFrameRecover(nullptr);
    ImGui::EndFrame();
    g_recording = nullptr;
    ++frame_count_;
    throw;
  }
  // Render also ends the frame, so no separate EndFrame call is needed on this path.
  ImGui::Render();
  g_recording = nullptr;
  ++frame_count_;
}

void ImGuiFixture::frames(int count, const Draw& draw) {
  for (int i = 0; i < count; ++i) frame(draw);
}

void ImGuiFixture::move_mouse(ImVec2 position) { io().MousePos = position; }

void ImGuiFixture::mouse_down(ImGuiMouseButton button) {
  check_button(button);
  io().MouseDown[button] = true;
}

void ImGuiFixture::mouse_up(ImGuiMouseButton button) {
  check_button(button);
  io().MouseDown[button] = false;
}

void ImGuiFixture::wheel(float vertical, float horizontal) {
  const ImGuiIO& in = io();
  ui::widgets::WheelModifiers modifiers;
  modifiers.ctrl = in.KeyCtrl;
  modifiers.shift = in.KeyShift;
  modifiers.alt = in.KeyAlt;
  modifiers.command = in.KeySuper;
  // lines() takes the horizontal amount first, the reverse of this method's parameters: wheel(1)
  // becomes lines(0, 1, modifiers).
  frame_input_.add_wheel(ui::widgets::WheelEvent::lines(horizontal, vertical, modifiers));
}

void ImGuiFixture::wheel_event(float vertical, ui::widgets::WheelUnit unit, ui::widgets::WheelModifiers modifiers) {
  frame_input_.add_wheel(ui::widgets::WheelEvent{0.0f, vertical, unit, modifiers});
}

void ImGuiFixture::key_down(int glfw_key) {
  check_key(glfw_key);
  io().KeysDown[glfw_key] = true;
  update_modifiers();
}

void ImGuiFixture::key_up(int glfw_key) {
  check_key(glfw_key);
  io().KeysDown[glfw_key] = false;
  update_modifiers();
}

// Recomputes the flags from both keys of each pair, so releasing left Control while right Control
// is still down keeps KeyCtrl set.
void ImGuiFixture::update_modifiers() {
  ImGuiIO& in = io();
  in.KeyCtrl = in.KeysDown[GLFW_KEY_LEFT_CONTROL] || in.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  in.KeyShift = in.KeysDown[GLFW_KEY_LEFT_SHIFT] || in.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  in.KeyAlt = in.KeysDown[GLFW_KEY_LEFT_ALT] || in.KeysDown[GLFW_KEY_RIGHT_ALT];
  in.KeySuper = in.KeysDown[GLFW_KEY_LEFT_SUPER] || in.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

void ImGuiFixture::type_text(std::string_view utf8) {
  // A string_view need not end in a zero byte, which the ImGui call relies on, hence the copy.
  const std::string text(utf8);
  io().AddInputCharactersUTF8(text.c_str());
}

std::vector<ImGuiItem> ImGuiFixture::find_items(std::string_view label, std::string_view window) const {
  std::vector<ImGuiItem> found;
  // ImHashStr treats length 0 as "read up to the terminating zero", so an empty view must not
  // reach it.
  if (label.empty()) return found;
  for (const ImGuiItem& item : items_) {
    if (!window.empty() && item.window != window && item.root_window != window) continue;
    // Hashes with each item's own seed, so "Mute" drawn under PushID(1) and again under PushID(2)
    // gives two matches with different ids.
    if (ImHashStr(label.data(), label.size(), item.seed) != item.id) continue;
    // The same item added twice in a frame counts once.
    bool seen = false;
    for (const ImGuiItem& other : found) seen = seen || (other.id == item.id && other.window == item.window);
    if (!seen) found.push_back(item);
  }
  return found;
}

bool ImGuiFixture::has_item(std::string_view label, std::string_view window) const {
  return !find_items(label, window).empty();
}

ImGuiItem ImGuiFixture::item(std::string_view label, std::string_view window) const {
  std::vector<ImGuiItem> found = find_items(label, window);
  // Clipped items are dropped before counting, so a match scrolled out of view does not make the
  // label ambiguous.
  std::erase_if(found, [](const ImGuiItem& item) { return !item.visible; });
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    throw std::runtime_error("ImGuiFixture: no visible item " + describe(label, window) + " in the last frame (" +
                             std::to_string(items_.size()) + " items recorded" +
                             (frame_count_ == 0 ? "; run a frame first)"
                                                : "; a new window lays itself out over its first two frames)"));
  }
  throw std::runtime_error("ImGuiFixture: " + std::to_string(found.size()) + " visible items " +
                           describe(label, window) + "; name the window or make the labels unique");
}

bool ImGuiFixture::click(std::string_view label, const Draw& draw, ImGuiMouseButton button,
                         std::string_view window) {
  check_button(button);
  // Hover first. A window fitting itself to its contents may still move the
  // item, and a window shown for the first time is hoverable only from its
  // second frame, so follow the item for a few frames until it is hovered
  // where it was.
  constexpr int kSettleFrames = 5;
  // Only a fixture that has never run a frame gets this extra one; afterwards a missing label
  // makes item() throw.
  if (find_items(label, window).empty() && frame_count_ == 0) frame(draw);
  ImGuiItem target = item(label, window);
  bool hovered = false;
  for (int attempt = 0; attempt < kSettleFrames && !hovered; ++attempt) {
    move_mouse(target.center());
    frame(draw);
    const ImGuiItem now = item(label, window);
    // Both conditions matter: an item that moved 10 pixels during this frame leaves the mouse at
    // its old centre, so the next attempt aims at the new one.
    hovered = near(now.center(), target.center()) && hovered_id() == now.id;
    target = now;
  }
  // The press is sent even when the item never became hovered; the return value is what tells the
  // caller.
  mouse_down(button);
  frame(draw);
  mouse_up(button);
  frame(draw);
  return hovered;
}

void ImGuiFixture::click_at(ImVec2 position, const Draw& draw, ImGuiMouseButton button) {
  check_button(button);
  move_mouse(position);
  // A frame with the button still up lets ImGui register the hover before the press arrives.
  frame(draw);
  mouse_down(button);
  frame(draw);
  mouse_up(button);
  frame(draw);
}

void ImGuiFixture::drag(ImVec2 from, ImVec2 to, const Draw& draw, int steps, ImGuiMouseButton button) {
  check_button(button);
  // With zero steps the loop below would not run and the mouse would be released at `from`.
  if (steps < 1) steps = 1;
  move_mouse(from);
  frame(draw);
  mouse_down(button);
  frame(draw);
  for (int i = 1; i <= steps; ++i) {
    // Going from x 0 to 100 in 4 steps gives 25, 50, 75 and 100; the last t is exactly 1, so the
    // drag ends on `to`.
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    move_mouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
    frame(draw);
  }
  mouse_up(button);
  frame(draw);
}

void ImGuiFixture::drag_item(std::string_view label, ImVec2 delta, const Draw& draw, int steps,
                             std::string_view window) {
  if (find_items(label, window).empty() && frame_count_ == 0) frame(draw);
  // The centre is taken once from the last frame and not followed, unlike in click(), so the
  // layout should have settled beforehand.
  const ImVec2 from = item(label, window).center();
  drag(from, ImVec2(from.x + delta.x, from.y + delta.y), draw, steps);
}

void ImGuiFixture::press_key(int glfw_key, const Draw& draw, std::initializer_list<int> modifiers) {
  // Modifiers go down first and everything is released before the second frame, so ImGui sees the
  // whole chord in one frame and none of it in the next.
  for (int modifier : modifiers) key_down(modifier);
  key_down(glfw_key);
  frame(draw);
  key_up(glfw_key);
  for (int modifier : modifiers) key_up(modifier);
  frame(draw);
}

}  // namespace quorindel::testing
