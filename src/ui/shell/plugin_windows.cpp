#include "ui/shell/plugin_windows.hpp"

// Sections: [Unload] [Titles] [Hand-over wait] [Frame: unload window]
//           [Frame: plug-in window step] [Frame: editor windows] [Frame: parameter windows]

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <type_traits>

#include "audio/plugin_rack.hpp"
#include "plugins/effect_adapters.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/slot_records.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/plugin_slot_resolution.hpp"
#include "ui/widgets/sliders.hpp"

namespace quorindel::ui::shell {

namespace {

// What reading a slot's parameters from a temporary instance needs, copied
// under the document lock so the read itself runs with it released.
struct ParameterRead {
  model::HostedPlugin record;
  model::PluginDescriptor descriptor;
  plugins::PluginLoadRole role = plugins::PluginLoadRole::Effect;
  plugins::ProbeOptions probe;
};

// None when the slot or its catalogue entry is gone.
std::optional<ParameterRead> parameter_read(const model::SequencerState& doc,
                                            const plugins::PluginEditorTarget& target) {
  std::optional<model::HostedPlugin> record = resolve_hosted_for_editor(doc, target);
  if (!record) return std::nullopt;
  std::optional<model::PluginDescriptor> descriptor =
      plugins::slot_descriptor(doc.plugin_manager.descriptors, record->descriptor_id);
  if (!descriptor) return std::nullopt;
  ParameterRead read{std::move(*record), std::move(*descriptor),
                     target.generator_instrument() ? plugins::PluginLoadRole::Instrument
                                                   : plugins::PluginLoadRole::Effect,
                     {}};
  read.probe.run = doc.plugin_manager.use_subprocess_probe;
  return read;
}

const ImVec4 kLightRed{1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f};
const ImVec4 kYellow{1.0f, 1.0f, 0.0f, 1.0f};

// The insert list a rack target names (instrument and bus by id, send 0 or
// 1), or nullptr.
template <class Doc>
auto* insert_list(Doc& doc, const plugins::PluginRackTarget& target) {
  using List = std::conditional_t<std::is_const_v<Doc>, const std::vector<model::HostedPlugin>,
                                  std::vector<model::HostedPlugin>>;
  List* none = nullptr;
  if (const auto* i = std::get_if<plugins::PluginRackTarget::Instrument>(&target)) {
    auto* inst = doc.instrument_by_id(i->id);
    return inst != nullptr ? &inst->plugin_inserts : none;
  }
  if (std::holds_alternative<plugins::PluginRackTarget::Master>(target)) return &doc.master_plugin_inserts;
  if (const auto* s = std::get_if<plugins::PluginRackTarget::Send>(&target)) {
    return s->index < model::kSendCount ? &doc.send_plugin_inserts[static_cast<std::size_t>(s->index)] : none;
  }
  if (const auto* b = std::get_if<plugins::PluginRackTarget::Bus>(&target)) {
    auto* bus = doc.bus_by_id(b->id);
    return bus != nullptr ? &bus->plugin_inserts : none;
  }
  return none;
}

}  // namespace

// [Unload] ------------------------------------------------------------------------

PluginUnloadConfirm make_unload_confirm(const model::SequencerState& doc, plugins::PluginEditorTarget editor_target,
                                        plugins::PluginSlotKey unload_target, std::string label) {
  PluginUnloadConfirm confirm{std::move(editor_target), unload_target, std::move(label), {}};
  if (const auto* source = std::get_if<plugins::PluginRackTarget::InstrumentSource>(&unload_target.target)) {
    const model::Instrument* inst = doc.instrument_by_id(source->id);
    if (inst != nullptr && inst->plugin_instrument) confirm.descriptor_id = inst->plugin_instrument->descriptor_id;
  } else if (const auto* list = insert_list(doc, unload_target.target)) {
    if (unload_target.slot < list->size()) confirm.descriptor_id = (*list)[unload_target.slot].descriptor_id;
  }
  return confirm;
}

bool offer_plugin_unload(std::optional<PluginUnloadConfirm>& pending, PluginUnloadConfirm request) {
  if (pending) return false;
  pending = std::move(request);
  return true;
}

bool remove_unloaded_plugin(model::SequencerState& doc, const PluginUnloadConfirm& confirm) {
  const plugins::PluginSlotKey& key = confirm.unload_target;
  if (const auto* source = std::get_if<plugins::PluginRackTarget::InstrumentSource>(&key.target)) {
    model::Instrument* inst = doc.instrument_by_id(source->id);
    if (inst == nullptr || !inst->plugin_instrument || inst->plugin_instrument->descriptor_id != confirm.descriptor_id) {
      return false;
    }
    inst->plugin_instrument.reset();
    return true;
  }
  std::vector<model::HostedPlugin>* list = insert_list(doc, key.target);
  if (list == nullptr || key.slot >= list->size()) return false;
  const auto at = list->begin() + static_cast<std::ptrdiff_t>(key.slot);
  if (at->descriptor_id != confirm.descriptor_id) return false;
  list->erase(at);
  return true;
}

std::string unloaded_status(std::string_view label) {
  while (label.ends_with('?')) label.remove_suffix(1);
  return fmt::format("Unloaded — {}", label);
}

std::string unload_instrument_prompt(std::string_view slot_label) {
  return fmt::format("Unload plugin instrument \"{}\"?", slot_label);
}

// [Titles] ------------------------------------------------------------------------

std::string plugin_editor_window_title(const plugins::PluginEditorTarget& target) {
  if (const auto id = target.generator_instrument()) return fmt::format("Instrument Plugin Editor — ch {}", *id);
  return fmt::format("Plugin Editor — slot {}", target.slot()->key.slot + 1);
}

std::string plugin_parameter_window_title(const plugins::PluginEditorTarget& target) {
  if (const auto id = target.generator_instrument()) return fmt::format("Instrument Parameters — ch {}", *id);
  return fmt::format("Plugin Parameters — slot {}", target.slot()->key.slot + 1);
}

// [Hand-over wait] ----------------------------------------------------------------

bool native_editor_wait_over(PendingNativeEditor& pending, bool has_gate, bool is_clap, bool gate_ready) {
  if (!has_gate) return true;
  if (is_clap) {
    pending.frames = static_cast<std::uint8_t>(std::min(pending.frames + 1, 255));
    return gate_ready || pending.frames >= kClapHandoverFrameLimit;
  }
  if (pending.frames <= kOtherHandoverWaitFrames) {
    ++pending.frames;
    return false;
  }
  return true;
}

// [Frame: unload window] ------------------------------------------------------------

plugins::EditorCloseHooks ZozedeRoredo::editor_close_hooks() {
  plugins::EditorCloseHooks hooks;
  hooks.write_snapshot = [this](const plugins::PluginEditorTarget& target, const plugins::EditorSnapshot& snapshot) {
    apply_editor_snapshot_to_hosted(document, target, snapshot);
  };
  hooks.open_set = clap_editor_open.get();
  return hooks;
}

void ZozedeRoredo::close_all_plugin_editors() {
  if (plugin_editors) plugin_editors->close_all(editor_close_hooks());
}

void ZozedeRoredo::close_editors_rebuilt_by_reload(std::optional<plugins::PluginRackTarget> also) {
  if (!plugin_editors) return;
  const std::vector<plugins::PluginEditorTarget> targets = plugin_editors->editor_targets();
  if (targets.empty()) return;
  if (!plugin_rack || !document) {
    close_all_plugin_editors();
    return;
  }
  std::vector<plugins::PluginEditorTarget> closing;
  {
    auto doc = document->lock();
    closing = plugin_rack->replaced_by_next_build(*doc, targets);
  }
  if (also) {
    for (const plugins::PluginEditorTarget& target : targets) {
      const auto* slot = target.slot();
      if (slot == nullptr || !(slot->key.target == *also)) continue;
      if (std::find(closing.begin(), closing.end(), target) == closing.end()) closing.push_back(target);
    }
  }
  // Plug-in code runs (the snapshots) with the document unlocked.
  plugin_editors->close_targets(closing, editor_close_hooks());
}

void ZozedeRoredo::capture_open_editor_states() {
  if (!plugin_editors || !document) return;
  // Plug-in code runs with the document unlocked; the slots are written
  // under one short lock.
  const auto snapshots = plugin_editors->snapshot_open_editors();
  if (snapshots.empty()) return;
  auto doc = document->lock();
  write_editor_snapshots(*doc, snapshots);
}

void ZozedeRoredo::close_editors_before_replacing_document() {
  // Editors write their state into their own slots of the outgoing document
  // (an undo keeps it on the redo list), and no editor, parameter view or
  // hand-over of it survives into a document whose slots it does not know.
  bool reload = false;
  if (plugin_editors) reload = plugin_editors->close_all(editor_close_hooks());
  if (pending_native_editor) {
    plugins::clear_clap_editor_open_flag(clap_editor_open.get(), pending_native_editor->instrument_id);
    pending_native_editor.reset();
    reload = true;
  }
  for (const plugins::PluginEditorTarget& target : plugin_request_queues.windows) {
    if (const auto id = target.generator_instrument()) {
      plugins::clear_clap_editor_open_flag(clap_editor_open.get(), *id);
      reload = true;
    }
  }
  plugin_request_queues = {};
  parameter_scans.clear();
  pending_unload.reset();
  if (reload) push_plugin_processor_reload();
}

void ZozedeRoredo::draw_unload_confirmation() {
  if (!pending_unload) return;
  bool open = true;
  bool cancel = false;
  bool unload = false;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("Unload plugin?", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(pending_unload->label.c_str());
    ImGui::TextUnformatted(
        "The plugin will be removed and the audio chain reloaded. If the plugin crashed, it was already bypassed "
        "by the crash guard — unloading clears the slot.");
    cancel = ImGui::Button("Cancel");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, kLightRed);
    unload = ImGui::Button("Unload");
    ImGui::PopStyleColor();
  }
  ImGui::End();
  if (!open || cancel) {
    pending_unload.reset();
    return;
  }
  if (!unload) return;
  PluginUnloadConfirm confirm = std::move(*pending_unload);
  pending_unload.reset();
  plugin_request_queues.close.push_back(confirm.editor_target);
  // The editors of the rack losing a slot (and of racks the reload rebuilds
  // anyway) hand their state to their slots before any slot moves.
  close_editors_rebuilt_by_reload(confirm.unload_target.target);
  bool removed = false;
  if (document) {
    auto doc = document->lock();
    removed = remove_unloaded_plugin(*doc, confirm);
  }
  if (removed && plugin_load_errors) {
    const plugins::PluginSlotKey& key = confirm.unload_target;
    if (const auto* source = std::get_if<plugins::PluginRackTarget::InstrumentSource>(&key.target)) {
      plugin_load_errors->clear_instrument_error(source->id);
    } else {
      plugin_load_errors->clear_slot_error(key);
    }
  }
  push_plugin_processor_reload();
  if (removed) set_transient_status(unloaded_status(confirm.label));
}

// [Frame: plug-in window step] --------------------------------------------------------

void ZozedeRoredo::request_instrument_editor(const plugins::PluginEditorTarget& target, std::uint64_t id) {
  const bool clap = is_clap_instrument_source(document, id);
  // The engine's instance is handed over: the gate suspends a CLAP one, the
  // open set keeps reloads from building the instrument again meanwhile.
  plugins::begin_instrument_editor_handover(clap_editor_gate.get(), clap_editor_open.get(), id, clap);
  if (clap_editor_open) clap_editor_open->add(id);
  if (audio_producer) {
    audio_producer->push_blocking(audio::AudioCommand::SetPluginInstrumentProcessor{id, nullptr});
  }
  if (pending_native_editor && pending_native_editor->instrument_id != id) {
    // The replaced request never opens: its instrument gets its source back.
    plugins::clear_clap_editor_open_flag(clap_editor_open.get(), pending_native_editor->instrument_id);
    push_plugin_processor_reload();
  }
  pending_native_editor = PendingNativeEditor{target, id, 0};
}

void ZozedeRoredo::plugin_window_step(const FrameInput& input) {
  if (!plugin_editors) return;
  plugins::PluginEditorManager& editors = *plugin_editors;
  // 1. Close requests (their slots were just removed: no state written back).
  for (const plugins::PluginEditorTarget& target : std::exchange(plugin_request_queues.close, {})) {
    if (const auto id = target.generator_instrument()) {
      plugins::clear_clap_editor_open_flag(clap_editor_open.get(), *id);
    }
    editors.close(target);
  }
  // 2. Open requests.
  for (const plugins::PluginEditorTarget& target : std::exchange(plugin_request_queues.open, {})) {
    std::optional<std::uint64_t> generator;
    if (const auto id = target.generator_instrument(); id && document) {
      auto doc = document->lock();
      const model::Instrument* inst = doc->instrument_by_id(*id);
      if (inst != nullptr && inst->plugin_instrument) generator = id;
    }
    if (generator) {
      request_instrument_editor(target, *generator);
    } else {
      editors.request_open(target);
    }
  }
  // 3. Parameter requests: an open native editor of the target closes with
  // its state first.
  for (const plugins::PluginEditorTarget& target : std::exchange(plugin_request_queues.parameters, {})) {
    if (editors.has_native_session(target)) {
      if (editors.close_with_snapshot(target, editor_close_hooks())) push_plugin_processor_reload();
    }
    editors.request_parameter_panel(target);
  }
  // 4. Native handles.
  plugins::EditorParentWindow parent;
  if (input.native_handles) {
    const NativeHandles& handles = *input.native_handles;
    if (!handles.window) std::fprintf(stderr, "Plugin editor: no window handle: %s\n", handles.window_error.c_str());
    if (!handles.display) {
      std::fprintf(stderr, "Plugin editor: no display handle: %s\n", handles.display_error.c_str());
    }
    if (handles.window) parent = platform::NativeParentWindow::native(*handles.window, handles.display.value_or(nullptr));
  }
  // 5. The waiting instrument editor.
  if (pending_native_editor) {
    PendingNativeEditor waiting = *pending_native_editor;
    pending_native_editor.reset();
    const bool clap = clap_editor_gate && is_clap_instrument_source(document, waiting.instrument_id);
    const bool ready = clap_editor_gate && clap_editor_gate->poll_ready();
    if (native_editor_wait_over(waiting, clap_editor_gate != nullptr, clap, ready)) {
      if (clap_editor_open) clap_editor_open->add(waiting.instrument_id);
      editors.request_open(waiting.target);
    } else {
      pending_native_editor = waiting;
    }
  }
  // 6. Windows: the list, then open editors the list does not hold.
  for (plugins::PluginEditorTarget& target : editors.take_pending()) {
    plugin_request_queues.windows.push_back(std::move(target));
  }
  std::vector<plugins::PluginEditorTarget> shown = plugin_request_queues.windows;
  for (const plugins::PluginEditorTarget& target : editors.open_targets()) {
    if (std::find(shown.begin(), shown.end(), target) == shown.end()) shown.push_back(target);
  }
  // 7. Editor windows.
  for (const plugins::PluginEditorTarget& target : shown) draw_plugin_editor_window(target, parent);
  // 8. Parameter windows.
  draw_parameter_windows();
  editors.frame_step();
  // 9. Values set in the editors show in their slots' rows while they stay
  // open (a closed editor's slot was replaced or took its snapshot).
  std::vector<plugins::EditorParamEdit> edits = editors.take_param_edits();
  std::erase_if(edits, [&](const plugins::EditorParamEdit& e) { return !editors.has_native_session(e.target); });
  if (!edits.empty() && document) follow_editor_param_edits(*document->lock(), edits);
}

// [Frame: editor windows] ---------------------------------------------------------

void ZozedeRoredo::draw_plugin_editor_window(const plugins::PluginEditorTarget& target,
                                             const plugins::EditorParentWindow& parent) {
  plugins::PluginEditorManager& editors = *plugin_editors;
  auto& windows = plugin_request_queues.windows;
  const std::string title = plugin_editor_window_title(target) + "###plugin_editor_" + plugins::to_text(target);
  bool open = true;
  ImGui::SetNextWindowSize(ImVec2(660.0f, 520.0f), ImGuiCond_FirstUseEver);
  if (ImGui::Begin(title.c_str(), &open)) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const plugins::EditorPanelRect rect{at.x - origin.x, at.y - origin.y, std::fmax(avail.x, 1.0f),
                                        std::fmax(avail.y, 1.0f)};
    const plugins::EditorSlotResolver resolve =
        [this](const plugins::PluginEditorTarget& t) -> std::optional<plugins::EditorSlotCopy> {
      if (!document) return std::nullopt;
      auto doc = document->lock();
      std::optional<model::HostedPlugin> record = resolve_hosted_for_editor(*doc, t);
      if (!record) return std::nullopt;
      return plugins::EditorSlotCopy{std::move(*record), doc->plugin_manager};
    };
    const plugins::EditorPanelStep step = editors.panel_frame(target, parent, rect, resolve);
    if (step.leave_waiting_list) std::erase(windows, target);
    if (!step.label.empty()) ImGui::TextUnformatted(step.label.data(), step.label.data() + step.label.size());
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(rect.width, rect.height));
  }
  ImGui::End();
  if (open) return;
  // Closed with its close button: the instrument leaves the open set, the
  // state reaches the slot and the engine rebuilds from the record.
  const bool reload = editors.close_with_snapshot(target, editor_close_hooks());
  if (reload || target.generator_instrument()) push_plugin_processor_reload();
  std::erase(windows, target);
}

// [Frame: parameter windows] ------------------------------------------------------

void ZozedeRoredo::draw_parameter_windows() {
  plugins::PluginEditorManager& editors = *plugin_editors;
  for (const plugins::PluginEditorTarget& target : editors.parameter_panel_targets()) {
    const std::string title =
        plugin_parameter_window_title(target) + "###plugin_params_" + plugins::to_text(target);
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(420.0f, 520.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open)) draw_parameter_window_content(target);
    ImGui::End();
    if (parameter_value_edits.erase(target) != 0) refresh_parameter_values(target);
    if (!open) {
      // A parameter view standing in for an instrument's native editor gives
      // the instrument back to the engine; one asked for by itself ("Params")
      // never took it, and closing it leaves the instrument sounding.
      if (editors.close_with_snapshot(target, editor_close_hooks())) push_plugin_processor_reload();
      parameter_scans.erase(target);
    }
  }
}

void ZozedeRoredo::draw_parameter_window_content(const plugins::PluginEditorTarget& target) {
  plugins::PluginEditorManager& editors = *plugin_editors;
  if (const auto notice = editors.fallback_notice(target)) ImGui::TextColored(kYellow, "%s", notice->c_str());
  if (const auto error = editors.last_error(target)) ImGui::TextColored(kLightRed, "%s", error->c_str());
  ImGui::TextUnformatted("Parameter view (fallback when native GUI is unavailable).");
  if (!document) return;
  scan_parameters_once(target);
  if (const auto scan = parameter_scans.find(target); scan != parameter_scans.end() && !scan->second.empty()) {
    ImGui::TextColored(kLightRed, "Parameter scan failed: %s", scan->second.c_str());
  }
  auto doc = document->lock();
  model::HostedPlugin* record = resolve_hosted_plugin_mut(*doc, target);
  if (record == nullptr) return;
  const plugins::PluginSlotKey key = plugins::control_slot_key(target);
  ImGui::BeginChild("##parameters", ImVec2(0.0f, record->params.empty() ? 1.0f : 0.0f));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(record->params.size()));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      model::PluginParamSnapshot& param = record->params[static_cast<std::size_t>(row)];
      ImGui::PushID(row);
      const std::string name = param.name.empty() ? fmt::format("p{}", param.id) : param.name;
      ImGui::TextUnformatted(name.c_str());
      ImGui::SameLine();
      float value = static_cast<float>(param.normalized);
      ImGui::SetNextItemWidth(180.0f);
      if (widgets::bounded_slider("##value", value, 0.0f, 1.0f, "%.3f")) {
        param.normalized = static_cast<double>(value);
        // The old text no longer names the value; the plug-in's own text
        // for the new one comes with the refresh once the edit ends.
        param.display.reset();
        if (plugin_controls) plugin_controls->set_parameter(key, param.id, param.normalized);
      }
      if (ImGui::IsItemDeactivatedAfterEdit()) parameter_value_edits.insert(target);
      if (param.display) {
        ImGui::SameLine();
        ImGui::TextUnformatted(param.display->c_str());
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  if (record->params.empty()) ImGui::TextUnformatted("(No automatable parameters cached for this plugin.)");
}

void ZozedeRoredo::refresh_parameter_values(const plugins::PluginEditorTarget& target) {
  if (!document) return;
  std::optional<ParameterRead> read;
  {
    auto doc = document->lock();
    read = parameter_read(*doc, target);
  }
  if (!read) return;
  model::HostedPlugin refreshed = read->record;
  if (!plugins::refresh_record_after_value_edit(refreshed, read->descriptor, read->role, read->probe)) return;
  auto doc = document->lock();
  model::HostedPlugin* live = resolve_hosted_plugin_mut(*doc, target);
  // Only when nothing changed the slot meanwhile (a newer edit refreshes
  // again when it ends).
  if (live == nullptr || *live != read->record) return;
  // The values and their texts only: the running plug-in already has the
  // values, and a new state would make the rack count the slot as changed and
  // build it anew at the next unrelated plug-in edit. Every build (reopen,
  // render, rebuild) sets the saved values over the saved state, so the two
  // never disagree in what plays.
  live->params = std::move(refreshed.params);
}

void ZozedeRoredo::scan_parameters_once(const plugins::PluginEditorTarget& target) {
  // A record without cached parameters is read from a temporary instance
  // once per window (not every frame), with the document released.
  // A record whose parameters are known is not copied (its state may run to
  // megabytes, and this runs every frame).
  if (parameter_scans.count(target) != 0) return;
  std::optional<ParameterRead> read;
  {
    auto doc = document->lock();
    const model::HostedPlugin* live = resolve_hosted_plugin_mut(*doc, target);
    if (live == nullptr || !live->params.empty()) return;
    read = parameter_read(*doc, target);
  }
  if (!read) return;
  model::HostedPlugin scanned = read->record;
  const core::Result<void> done =
      plugins::refresh_params_from_descriptor(scanned, read->descriptor, read->role, read->probe);
  parameter_scans[target] = done ? std::string() : done.error();
  if (!done) return;
  auto doc = document->lock();
  model::HostedPlugin* live = resolve_hosted_plugin_mut(*doc, target);
  if (live != nullptr && live->descriptor_id == scanned.descriptor_id && live->params.empty()) {
    live->params = std::move(scanned.params);
    if (live->state.empty()) live->state = std::move(scanned.state);
  }
}

}  // namespace quorindel::ui::shell
