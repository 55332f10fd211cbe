/*
 * Draws the plug-in manager and runs its catalogue scans in the background. A scan works on a copy
 * of the manager state; each frame polls the job, and a finished one is written back under the
 * lock and, where a cache folder is set, saved to disk. The list is drawn from a copy of the
 * document taken once per frame, and its load buttons only note a row. The loads follow after the
 * list, built unlocked and attached under a new lock to an instrument looked up again by id.
 */
#include "ui/panels/plugin_manager_panel.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "plugins/catalogue.hpp"
#include "plugins/plugin_scan.hpp"
#include "ui/panels/plugin_loading.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::panels {

namespace {

// Failed files listed under the scan row; the rest are counted.
constexpr std::size_t kFailuresShown = 5;

// What the panel shows, copied under the lock.
struct ManagerView {
  // Load requests are indices into this copy, so a catalogue replaced during the frame cannot
  // shift the row that was clicked.
  std::vector<model::PluginDescriptor> catalogue;
  std::size_t blacklisted = 0;
  bool prefer_native = true;
  std::optional<std::uint64_t> selected_instrument;  // its id, when the selection is inside the list
  // True with no selected_instrument means that the selection points at no existing entry, which
  // the effect load treats differently from no selection.
  bool selection_set = false;
  bool subprocess_probe = true;  // off: the load buttons start plug-ins in process
};

ManagerView copy_view(const model::SequencerState& doc) {
  ManagerView view;
  view.catalogue = doc.plugin_manager.descriptors;
  view.blacklisted = doc.plugin_manager.blacklist.size();
  view.prefer_native = doc.plugin_manager.prefer_native_editor_default;
  view.selection_set = doc.selected_instrument.has_value();
  view.subprocess_probe = doc.plugin_manager.use_subprocess_probe;
  if (const model::Instrument* inst = doc.selected_instrument_entry()) view.selected_instrument = inst->id;
  return view;
}

void print_stdout_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Starts "Scan / Rescan" on its own thread from a copy of the manager state.
void start_scan(PluginManagerPanelState& panel, const SharedSequencerState& document,
                const PluginManagerHooks& hooks) {
  // The lock is a temporary that ends with this statement, so the job never touches the shared
  // document.
  model::PluginManagerState copy = document->lock()->plugin_manager;
  panel.failures.clear();
  if (hooks.rescan) {
    // Without a folder the finishing step writes no cache, so results from the hook stay in
    // memory.
    panel.cache_folder.reset();
    panel.scan = std::make_unique<plugins::CatalogueScanJob>(
        [rescan = hooks.rescan, state = std::move(copy)](plugins::DescribeProgress&) mutable {
          rescan(state);
          plugins::CatalogueScanOutcome out;
          out.descriptors = std::move(state.descriptors);
          return out;
        });
    return;
  }
  const std::vector<std::filesystem::path> defaults =
      hooks.default_roots ? *hooks.default_roots : plugins::default_plugin_paths();
  panel.cache_folder = hooks.cache_folder ? hooks.cache_folder : platform::executable_dir();
  // Captures are initialised in the order written: the roots must be worked out from the copy
  // before its blacklist and descriptors are moved away.
  panel.scan = std::make_unique<plugins::CatalogueScanJob>(
      [roots = plugins::rescan_roots(copy, defaults), blacklist = std::move(copy.blacklist),
       previous = std::move(copy.descriptors), describe = hooks.probe](plugins::DescribeProgress& progress) {
        return plugins::scan_catalogue(roots, blacklist, previous, describe, &progress);
      });
}

// The scan row: "Scan / Rescan", or the progress of the running scan with
// its "Cancel"; then "Add Scan Folder...".
void draw_scan_row(PluginManagerPanelState& panel, const SharedSequencerState& document,
                   const PluginManagerHooks& hooks) {
  if (panel.scan) {
    const std::string progress = fmt::format("Scanning\u2026 {}/{}", panel.scan->done(), panel.scan->count());
    ImGui::TextUnformatted(progress.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
      // The job's thread kills the running child; it is forgotten once its thread ends.
      panel.scan->cancel();
      // Moving the job out leaves panel.scan empty, so the scan button is back in the next frame
      // and a new scan can start while the old one winds down.
      panel.stopping.push_back(std::move(panel.scan));
    }
  } else {
    if (ImGui::Button("Scan / Rescan")) start_scan(panel, document, hooks);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Discover VST3/CLAP plugins in standard and custom folders");
  }
  ImGui::SameLine();
  if (ImGui::Button("Add Scan Folder...") && hooks.pick_folder) {
    // The picker returns before the lock is taken, so an open dialog does not hold up the
    // document. Without a hook the button is drawn but does nothing.
    if (std::optional<std::filesystem::path> picked = hooks.pick_folder()) {
      plugins::add_scan_folder(document->lock()->plugin_manager, *picked);
    }
  }
}

void draw_scan_failures(const std::vector<plugins::DescribeFailure>& failures) {
  // Eight failures give five lines and then "and 3 more files that could not be read".
  const std::size_t shown = std::min(failures.size(), kFailuresShown);
  for (std::size_t i = 0; i < shown; ++i) {
    const plugins::DescribeFailure& f = failures[i];
    const std::string line = fmt::format("Could not read {}: {}{}", f.path, f.error,
                                         f.kept_previous ? " (its previous entries are kept)" : "");
    widgets::styled_text(widgets::TextStyle::small(), line, widgets::weak_text_colour());
  }
  if (failures.size() > shown) {
    const std::string more = fmt::format("and {} more files that could not be read", failures.size() - shown);
    widgets::styled_text(widgets::TextStyle::small(), more, widgets::weak_text_colour());
  }
}

}  // namespace

// Meant to be polled: it returns true only in the call that applies a finished scan, and false
// while one is running, when there is none or when it gave no outcome.
bool finish_plugin_scan(PluginManagerPanelState& panel, const SharedSequencerState& document) {
  std::erase_if(panel.stopping, [](const auto& job) { return job->finished(); });
  if (!panel.scan || !panel.scan->finished()) return false;
  std::optional<plugins::CatalogueScanOutcome> outcome = panel.scan->take();
  // Dropped even when the outcome is empty, so a scan without a result does not leave the row
  // stuck on its progress.
  panel.scan.reset();
  if (!outcome || !document) return false;
  std::vector<model::PluginDescriptor> written;
  {
    auto doc = document->lock();
    plugins::apply_catalogue_scan(doc->plugin_manager, std::move(outcome->descriptors));
    // Copied after the new descriptors are applied, so that the cache matches the document while
    // the file is written outside the lock.
    if (panel.cache_folder) written = doc->plugin_manager.descriptors;
  }
  if (panel.cache_folder) plugins::save_cache(*panel.cache_folder / plugins::kPluginCacheFileName, written);
  panel.failures = std::move(outcome->failures);
  return true;
}

void draw_plugin_manager_panel(PluginManagerPanelState& panel, const SharedSequencerState* document,
                               bool& plugins_changed, const PluginManagerHooks& hooks) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(
      "Scan for VST3 / CLAP plugins, blacklist, favorites. Load as Effect (insert on bus/instrument) or as "
      "Instrument (MIDI-driven, audio output routed through the mixer graph).");
  ImGui::PopTextWrapPos();
  if (document == nullptr || !*document) return;
  const SharedSequencerState& doc_handle = *document;
  finish_plugin_scan(panel, doc_handle);

  // The checkbox edits a local value, and the document is locked again only to store a change, so
  // no lock is held across the widget.
  bool prefer = doc_handle->lock()->plugin_manager.prefer_native_editor_default;
  if (ImGui::Checkbox("Prefer native plugin editor (fallback to parameters on failure)", &prefer)) {
    doc_handle->lock()->plugin_manager.prefer_native_editor_default = prefer;
  }

  draw_scan_row(panel, doc_handle, hooks);

  // The temporary lock lasts until the copy is complete, and everything drawn below reads the
  // copy.
  const ManagerView view = copy_view(*doc_handle->lock());
  const std::string found = fmt::format("Found {} plugins ({} blacklisted)", view.catalogue.size(), view.blacklisted);
  ImGui::TextUnformatted(found.c_str());
  draw_scan_failures(panel.failures);
  std::optional<std::size_t> effect_request;
  std::optional<std::size_t> instrument_request;
  // Keeps one line free for the hint: a negative child height means the remaining space less that
  // amount.
  const float hint_height = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
  if (ImGui::BeginChild("##plugin_catalogue", ImVec2(0.0f, -hint_height))) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(view.catalogue.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const std::size_t row = static_cast<std::size_t>(i);
        const model::PluginDescriptor& d = view.catalogue[row];
        ImGui::PushID(i);
        draw_plugin_drag_row(row, d);
        ImGui::SameLine();
        const std::string name = model::display_name(d);
        ImGui::TextUnformatted(name.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Load as Effect")) effect_request = row;
        ImGui::SameLine();
        if (ImGui::SmallButton("Load as Instrument")) instrument_request = row;
        ImGui::SameLine();
        // The list and the count come from this frame's copy, so the new entry is counted from the
        // next frame.
        if (ImGui::SmallButton("Blacklist")) doc_handle->lock()->plugin_manager.blacklist.push_back(d.id);
        ImGui::PopID();
      }
    }
  }
  // EndChild is required even when BeginChild returned false, so it stands outside the condition.
  ImGui::EndChild();
  widgets::styled_text(widgets::TextStyle::small(),
                       "Drag \xE2\xA0\xBF onto mixer strips or instrument rack. Shift+drop = instrument role.",
                       widgets::weak_text_colour());

  // Loads: the target is decided from the copy, the record built unlocked and
  // attached under a short lock, finding the instrument again by id.
  plugins::ProbeOptions probe = hooks.probe;
  // Both the host's option and the document's setting must be on; either one alone turns the probe
  // run off.
  probe.run = probe.run && view.subprocess_probe;
  if (effect_request) {
    const model::PluginDescriptor& d = view.catalogue[*effect_request];
    // With no selection the effect goes to the master, with a valid one to that instrument. A
    // selection that points at no entry starts nothing, so the plug-in does not end up on the
    // master by surprise.
    if (view.selected_instrument || !view.selection_set) {
      model::HostedPlugin record = plugins::new_from_descriptor_with_role(d, PluginLoadRole::Effect, probe);
      bool attached = false;
      {
        auto doc = doc_handle->lock();
        if (!view.selected_instrument) {
          doc->master_plugin_inserts.push_back(std::move(record));
          attached = true;
        } else if (model::Instrument* inst = doc->instrument_by_id(*view.selected_instrument)) {
          inst->plugin_inserts.push_back(std::move(record));
          attached = true;
        }
      }
      if (attached) {
        print_stdout_line(fmt::format("Loaded {} as plugin effect insert\n", d.name));
        plugins_changed = true;
      }
    }
  }
  // There is no fallback to the master here, since a generator needs an instrument; without a
  // valid selection the click has no effect.
  if (instrument_request && view.selected_instrument) {
    const model::PluginDescriptor& d = view.catalogue[*instrument_request];
    model::HostedPlugin record = plugins::new_from_descriptor_with_role(d, PluginLoadRole::Instrument, probe);
    bool attached = false;
    {
      auto doc = doc_handle->lock();
      if (model::Instrument* inst = doc->instrument_by_id(*view.selected_instrument)) {
        // Replaces whatever generator the instrument had, while the effect branch adds to a list.
        inst->plugin_instrument = std::move(record);
        attached = true;
      }
    }
    if (attached) {
      print_stdout_line(fmt::format("Loaded {} as plugin instrument source (MIDI-driven)\n", d.name));
      plugins_changed = true;
    }
  }
}

}  // namespace quorindel::ui::panels
