/*
 * Runs the instrument rack for one frame in three steps. The panel is drawn with the document
 * locked, run_rack_requests then does plug-in loads and file dialogs with that lock released, and
 * apply_rack_output turns the outcome into undo entries, reloads and status text. One
 * RackPanelOutput passes through all three, so the middle step can still add messages and change
 * flags for the last one to act on. The hooks installed here are called while the panel draws, so
 * they edit what they are given or record a choice, and leave loading to the later steps.
 */
#include "ui/shell/rack_host.hpp"

// Sections: [Hooks] [Panel] [Unlocked work] [Results]

#include <fmt/core.h>

#include <utility>

#include "ui/panels/instrument_preset_writer.hpp"
#include "ui/panels/plugin_loading.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/plugin_slot_resolution.hpp"

namespace quorindel::ui::shell {

// [Hooks] -------------------------------------------------------------------------

panels::PluginInsertContext ZozedeRoredo::plugin_insert_context() {
  panels::PluginInsertContext context;
  // Both message callbacks test plugin_editors when called, so without an editor host they report
  // no message instead of failing.
  context.editor_messages.notice = [this](const panels::EditorTarget& target) -> std::optional<std::string> {
    return plugin_editors ? plugin_editors->fallback_notice(target) : std::nullopt;
  };
  context.editor_messages.last_error = [this](const panels::EditorTarget& target) -> std::optional<std::string> {
    return plugin_editors ? plugin_editors->last_error(target) : std::nullopt;
  };
  context.editor_open = &plugin_request_queues.open;
  context.parameter_views = &plugin_request_queues.parameters;
  context.controls = plugin_controls.get();
  context.load_errors = plugin_load_errors.get();
  // This is the copy draw_instrument_rack stored before drawing. The insert rows run while the
  // document is locked, so reading the setting from the document here would mean locking it a
  // second time.
  context.prefer_native_default = rack_native_editor_default;
  return context;
}

void ZozedeRoredo::install_rack_panel_hooks() {
  rack_panel_hooks.strip.quick_load =
      [this]() -> std::optional<std::pair<model::PluginDescriptor, plugins::PluginLoadRole>> {
    // The local keeps hold of the catalogue while the button reads it. The hook only returns the
    // pick; the load itself waits for run_rack_requests.
    const SharedCatalogue catalogue = plugin_catalogue_cache.catalogue();
    std::optional<panels::QuickLoadChoice> pick = panels::quick_load_button(*catalogue);
    if (!pick) return std::nullopt;
    return std::pair{std::move(pick->descriptor), pick->role};
  };
  rack_panel_hooks.strip.drop_zone = []() -> std::optional<std::string> {
    std::optional<panels::DraggedPlugin> dropped = panels::plugin_drop_zone("rack_drop", "Drop plugin", "FX/Inst");
    if (!dropped) return std::nullopt;
    return std::move(dropped->descriptor_id);
  };
  // Both insert lists: a reload only when the chain must be rebuilt, so a
  // live parameter slider closes no editor.
  auto insert_rows = [this](std::vector<model::HostedPlugin>& inserts, std::uint64_t instrument_id) {
    // The context is built anew for each call, so the rows see the current control and error
    // stores and this frame's editor default.
    return draw_plugin_slots(inserts, plugins::PluginRackTarget::Instrument{instrument_id}, plugin_insert_context(),
                             pending_unload)
        .rebuild_needed;
  };
  rack_panel_hooks.strip.insert_rows = insert_rows;
  rack_panel_hooks.selected_inserts = insert_rows;
}

// [Panel] -------------------------------------------------------------------------

void ZozedeRoredo::draw_instrument_rack() {
  // Names are copied so that the library's read guard ends with the block below, before the
  // document is locked.
  std::vector<std::string> sample_names;
  if (sample_library) {
    auto library = sample_library->read();
    sample_names.reserve(library->size());
    for (const model::Sample& sample : library->samples()) sample_names.push_back(sample.name);
  }
  bool native_default = true;
  // This lock must end with its block, because draw_instrument_rack_panel takes the document lock
  // itself.
  if (document) {
    auto doc = document->lock();
    sync_plugins_cache(doc->plugin_manager);
    native_default = doc->plugin_manager.prefer_native_editor_default;
  }
  rack_native_editor_default = native_default;
  const SharedCatalogue catalogue = plugin_catalogue_cache.catalogue();
  RackPanelOutput out;
  RackPanelContext context{instrument_rack, sample_names, rack_panel_hooks, *catalogue};
  context.native_editor_default = native_default;
  context.requests = &plugin_request_queues;
  context.pending_unload = &pending_unload;
  context.editors = plugin_editors.get();
  context.load_errors = plugin_load_errors.get();
  draw_instrument_rack_panel(document, context, out);
  // Has to run after the panel has released the document and before apply_rack_output, which reads
  // the flags and messages added here.
  run_rack_requests(out);
  apply_rack_output(std::move(out));
}

// [Unlocked work] -----------------------------------------------------------------

void ZozedeRoredo::run_rack_requests(RackPanelOutput& out) {
  for (const panels::StripPluginLoad& load : out.plugin_loads) {
    if (!rack_hooks.load_plugin) continue;
    RackPluginLoadResult result = rack_hooks.load_plugin(load);
    out.messages.push_back(std::move(result.message));
    // A load that attached nothing still leaves its message but asks for no reload.
    if (result.changed) out.plugins_changed = true;
  }
  for (RackPresetRequest& request : out.preset_requests) {
    if (!file_dialogs) continue;
    if (request.kind == RackPresetRequest::Kind::Save) {
      // The snapshot was copied while drawing, so the file gets the instrument as it was at the
      // click, however long the dialog stays open. Cancelling skips the request, and a successful
      // save adds no message.
      const std::optional<std::filesystem::path> path =
          file_dialogs->save_file({}, panels::suggested_preset_file_name(request.snapshot));
      if (!path) continue;
      core::Result<void> saved = panels::save_instrument_preset(*path, request.snapshot);
      if (!saved) out.messages.push_back(saved.error());
      continue;
    }
    const std::optional<std::filesystem::path> path = file_dialogs->open_file({});
    if (!path) continue;
    // The instrument is passed by id, since its position may no longer hold once the dialog
    // closes.
    PresetLoadOutcome loaded = load_preset_into_instrument(*this, *path, request.instrument_id);
    if (loaded.changed) out.changed_instruments.push_back(std::move(*loaded.changed));
    if (loaded.reload_instruments) out.effects_changed = true;
    if (!loaded.message.empty()) out.messages.push_back(std::move(loaded.message));
  }
}

// [Results] -----------------------------------------------------------------------

void ZozedeRoredo::apply_rack_output(RackPanelOutput&& out) {
  for (const plugins::PluginEditorTarget& target : out.apply_requests) {
    if (!plugin_editors) break;
    const std::optional<plugins::EditorSnapshot> snapshot = plugin_editors->snapshot_hosted_plugin(target);
    if (!snapshot) continue;  // no open editor: nothing to apply
    apply_editor_snapshot_to_hosted(document, target, *snapshot);
    // Sent for each applied patch without asking the coalescer, unlike the reloads further down.
    push_plugin_processor_reload();
    set_transient_status("Plugin patch applied to audio engine.");
  }
  if (out.pending_checkpoint) undo_stack.push_entry(UndoEntry(std::move(*out.pending_checkpoint)));
  for (const model::Instrument& inst : out.changed_instruments) push_instrument_channel(inst);
  const audio::ReloadScope plugin_scope = audio::ReloadScope::kChannels | audio::ReloadScope::kPlugins;
  // The plug-in scope includes kChannels, so a frame with both rack and effect changes needs only
  // this one reload, and the effect branch is skipped.
  if (out.plugins_changed || out.rack_changed) {
    // Editors of the racks this reload rebuilds would show replaced
    // instances: they close, handing their state to their slots first.
    close_editors_rebuilt_by_reload();
    if (reload_coalescer.offer(plugin_scope)) push_plugin_processor_reload();
  } else if (out.effects_changed) {
    if (reload_coalescer.offer(audio::ReloadScope::kChannels)) {
      push_transport(audio::TransportCommand::reload(audio::ReloadScope::kChannels));
    }
  }
  // Only the newest message is shown: if two loads report in one frame and nothing follows, the
  // second text appears and the first is dropped.
  if (!out.messages.empty()) set_transient_status(std::move(out.messages.back()));
  if (out.scale_request && rack_hooks.edit_scale) rack_hooks.edit_scale(*out.scale_request);
  for (const auto& [position, freeze] : out.bounce_requests) {
    if (rack_hooks.bounce) rack_hooks.bounce(position, freeze);
  }
  for (std::size_t position : out.unfreeze_requests) {
    if (rack_hooks.unfreeze) rack_hooks.unfreeze(position);
  }
}

}  // namespace quorindel::ui::shell
