// Opening native editors: CLAP through "clap.gui" (x11, embedded or
// floating), VST3 through IPlugView embedded with "X11EmbedWindowID".

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "plugins/clap_factory.hpp"
#include "plugins/clap_state.hpp"
#include "plugins/detail/editor_open.hpp"
#include "plugins/vst3_editor.hpp"
#include "plugins/vst3_effect.hpp"
#include "plugins/vst3_plugin.hpp"

namespace quorindel::plugins::detail {

namespace {

// CLAP gives no error texts of its own; a refusal reads like this.
constexpr char kRefused[] = "the plugin refused";

// Each entry point is tested separately, so a GUI table with only one of the two filled in still
// gets that call. Hiding comes before destroying because no GUI call may follow the destroy. The
// instance itself and its activation are left as they are.
void hide_and_destroy(const ClapInstance& instance) {
  const clap::PluginGui* gui = instance.gui();
  if (gui == nullptr) return;
  if (gui->hide != nullptr) gui->hide(&instance.plugin());
  if (gui->destroy != nullptr) gui->destroy(&instance.plugin());
}

}  // namespace

std::uint32_t clap_gui_extent(float value) noexcept {
  if (!(value > 0.0f)) return 1;
  // As a float the literal rounds to 4294967296, so everything from there up saturates. Smaller
  // values fit the integer, and the cast below stays defined.
  if (value >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(value), 1);
}

// Teardown for a refused embedding. The instance is deactivated only if this attempt activated it,
// nobody else holds it and it is still active. Processing has to stop before deactivation, which
// is the order CLAP demands.
void cleanup_clap_gui_attempt(const std::shared_ptr<ClapInstance>& instance, bool activated) {
  hide_and_destroy(*instance);
  if (activated && instance.use_count() == 1 && instance->is_active()) {
    instance->stop_processing();
    instance->deactivate();
  }
}

// One attempt at showing the GUI, either embedded in the window or floating. The steps follow
// CLAP's order: support check, create, parent, size, show. Each failure after activation takes
// back what the attempt did, so that the caller can try again with other flags on the same
// instance. An embedded attempt needs a window, while a floating one gets null.
core::Result<void> open_clap_gui(const std::shared_ptr<ClapInstance>& instance, bool floating, bool activate,
                                 EditorPanelRect rect, platform::NativeChildWindow* window) {
  ClapInstance& inst = *instance;
  if (activate) {
    // The shared_ptr arrives by reference and adds no count of its own, so 1 means the caller is
    // the sole holder. Activating an instance that someone else also uses would change its state
    // under them.
    if (instance.use_count() != 1) {
      return core::Failure{"CLAP editor activate failed: the instance is shared with another holder"};
    }
    // Refusing here also keeps undo_activation from ending an activation that this call did not
    // start.
    if (inst.is_active()) return core::Failure{"CLAP editor activate failed: the instance is already active"};
    if (auto r = inst.activate(48000.0, 64, 64); !r.ok()) {
      return core::Failure{fmt::format("CLAP editor activate failed: {}", r.error())};
    }
  }
  // Does nothing when the attempt did not activate, so the failure paths can call it without
  // checking.
  auto undo_activation = [&] {
    if (activate) inst.deactivate();
  };
  const clap::PluginGui* gui = inst.gui();
  if (gui == nullptr) {
    undo_activation();
    return core::Failure{"CLAP plugin has no GUI extension"};
  }
  const clap::Plugin* p = &inst.plugin();
  if (gui->is_api_supported == nullptr || !gui->is_api_supported(p, clap::kWindowApiX11, floating)) {
    undo_activation();
    return core::Failure{fmt::format("CLAP plugin does not support {} GUI (floating={})", clap::kWindowApiX11,
                                     floating)};
  }
  if (gui->create == nullptr || !gui->create(p, clap::kWindowApiX11, floating)) {
    hide_and_destroy(inst);
    undo_activation();
    return core::Failure{fmt::format("CLAP GUI create failed: {}", kRefused)};
  }
  if (!floating) {
    clap::Window parent{};
    parent.api = clap::kWindowApiX11;
    // The zero handle never reaches the plug-in, because the null window test below short-circuits
    // before set_parent.
    parent.x11 = window != nullptr ? static_cast<unsigned long>(window->handle()) : 0;
    if (window == nullptr || gui->set_parent == nullptr || !gui->set_parent(p, &parent)) {
      cleanup_clap_gui_attempt(instance, activate);
      return core::Failure{friendly_editor_error(fmt::format("CLAP set_parent failed: {}", kRefused))};
    }
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    // The child window first takes the size the plug-in reports, at the panel's position. After
    // that the plug-in is asked to take the panel's extent, and its answer to that request is not
    // checked.
    if (gui->get_size != nullptr && gui->get_size(p, &w, &h)) {
      // Only the position matters here; both 1.0 extents are replaced in the next two lines.
      platform::NativeRect r = platform::native_rect_from(rect.x, rect.y, 1.0f, 1.0f);
      r.width = std::max<std::uint32_t>(w, 1);
      r.height = std::max<std::uint32_t>(h, 1);
      window->set_rect(r);
    }
    if (gui->set_size != nullptr) gui->set_size(p, clap_gui_extent(rect.width), clap_gui_extent(rect.height));
  }
  if (gui->show == nullptr || !gui->show(p)) {
    hide_and_destroy(inst);
    undo_activation();
    return core::Failure{fmt::format("CLAP GUI show failed: {}", kRefused)};
  }
  if (window != nullptr) window->flush();
  return {};
}

// Creates the instance, restores the saved slot into it, then makes up to four attempts: embedded
// without and with activation, then floating without and with activation. The first success moves
// the instance into the session. A failed restore ends the opening before any GUI call.
core::Result<PluginEditorSession> open_clap_editor(const model::PluginDescriptor& descriptor,
                                                   const model::HostedPlugin& record,
                                                   const EditorParentWindow& parent, EditorPanelRect rect) {
  auto created = create_clap_instance(descriptor);
  if (!created.ok()) return core::Failure{created.error()};
  std::shared_ptr<ClapInstance> instance = std::move(*created);
  if (auto restored = restore_clap_slot(*instance, record); !restored.ok()) return core::Failure{restored.error()};

  std::unique_ptr<platform::NativeChildWindow> child;
  // A missing parent, a parent of another kind or a failed window creation leaves child null. None
  // of these is an error, as the floating attempts still follow.
  if (parent && parent->kind == platform::NativeParentWindow::Kind::X11) {
    auto made = platform::NativeChildWindow::create(
        *parent, platform::native_rect_from(rect.x, rect.y, rect.width, rect.height));
    if (made.ok()) child = std::move(*made);
  }
  std::string reason = "CLAP plugin has no GUI extension";
  if (child) {
    // The first pass leaves the instance inactive, and only a refusal leads to the pass that
    // activates it.
    for (const bool activate : {false, true}) {
      auto r = open_clap_gui(instance, false, activate, rect, child.get());
      if (r.ok()) return PluginEditorSession::clap(std::move(instance), std::move(child), false);
      reason = r.error();
    }
    // The unused child window goes away before a floating GUI can appear, so no empty area stays
    // in the panel.
    child.reset();
  }
  // Every failed attempt overwrites the reason, so the caller sees the error of the last floating
  // attempt and not that of the embedding.
  for (const bool activate : {false, true}) {
    auto r = open_clap_gui(instance, true, activate, rect, nullptr);
    if (r.ok()) return PluginEditorSession::clap(std::move(instance), nullptr, true);
    reason = r.error();
  }
  return core::Failure{reason};
}

// Loads the plug-in, applies the record's state, then attaches the view to a child window. There
// is no floating fallback as with CLAP, so each failure is final. The panel extents given to the
// view are limited to 1 through 32767: -5 becomes 1, and a NaN becomes 32767 because fmin returns
// its other argument.
core::Result<PluginEditorSession> open_vst3_editor(const model::PluginDescriptor& descriptor,
                                                   const model::HostedPlugin& record, const PluginEditorTarget& target,
                                                   const EditorParentWindow& parent, EditorPanelRect rect) {
  // A generator is loaded without audio inputs, an insert effect with two.
  const int inputs = target.generator_instrument() ? 0 : 2;
  auto loaded = load_vst3_plugin_with_layout(descriptor.path, 48000.0, inputs, vst3_class_of(descriptor));
  if (!loaded.ok()) return core::Failure{loaded.error()};
  std::shared_ptr<Vst3Plugin> plugin(std::move(*loaded));
  // The state goes in before the view is attached, so the editor opens on the stored settings.
  apply_hosted_vst3_state(descriptor.path, *plugin, record);
  if (!parent || parent->kind != platform::NativeParentWindow::Kind::X11) {
    return core::Failure{"VST3 editors embed only into an X11 window"};
  }
  auto child = platform::NativeChildWindow::create(*parent,
                                                   platform::native_rect_from(rect.x, rect.y, rect.width, rect.height));
  if (!child.ok()) return core::Failure{child.error()};
  auto view = Vst3EditorView::attach(*plugin, **child);
  if (!view.ok()) return core::Failure{view.error()};
  // The view's own size first; the panel's size follows with set_rect.
  const vst3::ViewRect size = (*view)->size();
  // A view that reports an empty or negative size leaves the window at the panel rectangle it was
  // created with. The test also keeps negative numbers out of the unsigned casts.
  if (size.width() > 0 && size.height() > 0) {
    platform::NativeRect r = (*child)->rect();
    r.width = static_cast<std::uint32_t>(size.width());
    r.height = static_cast<std::uint32_t>(size.height());
    (*child)->set_rect(r);
  }
  (*view)->set_size(static_cast<std::uint32_t>(std::max(1.0f, std::fmin(rect.width, 32767.0f))),
                    static_cast<std::uint32_t>(std::max(1.0f, std::fmin(rect.height, 32767.0f))));
  // The session takes over the view, the plug-in and the window together, since the view depends
  // on both of the others.
  return PluginEditorSession::vst3(std::move(*view), std::move(plugin), std::move(*child));
}

}  // namespace quorindel::plugins::detail
