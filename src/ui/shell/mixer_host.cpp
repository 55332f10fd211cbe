#include "ui/shell/app.hpp"

// The two mixer hosts (the "Mixer (floating)" window and the workspace's
// Mixer panel), the Plugin Manager panel's host, and applying what the mixer
// hands back.
//
// Costs: a plug-in attached rebuilds plug-ins (Reload 0x0C, closing open
// editors first, which hand their state to their slots); built-in effect, routing and bus-list edits reload only the
// channels and built-in chains (0x04); both go through the reload coalescer,
// so a knob drag reloads at most every 100 ms. Bus faders go out as
// SetBusChannel, instrument channels as SetInstrumentChannel.
//
// Sections: [Installing] [Hosts] [Applying a mixer result]

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "ui/panels/plugin_manager_panel.hpp"

namespace quorindel::ui::shell {

namespace {
constexpr const char* kWorkspaceMixerSalt = "mixer_workspace";
constexpr const char* kFloatingMixerSalt = "mixer_floating";
}  // namespace

// [Installing] ----------------------------------------------------------------------

void ZozedeRoredo::install_plugin_panels() {
  workspace_content.mixer = [this] { draw_mixer_host(kWorkspaceMixerSalt, false); };
  workspace_content.plugin_manager = [this] { draw_plugin_manager_host(); };
}

// [Hosts] ---------------------------------------------------------------------------

void ZozedeRoredo::draw_mixer_host(const char* salt, bool floating) {
  if (!document) {
    if (floating) ImGui::TextUnformatted("Sequencer state not available.");
    return;
  }
  panels::MixerDrawOutput out;
  {
    auto doc = document->lock();
    sync_plugins_cache(doc->plugin_manager);
    const SharedCatalogue catalogue = plugin_catalogue_cache.catalogue();
    out = mixer_panel.draw(*doc, meter_view, *catalogue, doc->bpm, salt);
  }
  // Plug-ins start without the document lock.
  panels::apply_pending_loads(panels::SharedSequencerState(document), out);
  apply_mixer_result(std::move(out));
}

void ZozedeRoredo::draw_floating_mixer() {
  if (detachable != DetachablePanels::FloatMixer) return;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const ImVec2 size(std::clamp(0.55f * screen.x, 480.0f, 900.0f), std::clamp(0.42f * screen.y, 260.0f, 480.0f));
  ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(400.0f, 220.0f), ImVec2(std::fmax(400.0f, 0.9f * screen.x),
                                                                     std::fmax(220.0f, 0.75f * screen.y)));
  bool open = true;
  if (ImGui::Begin("Mixer (floating)", &open)) {
    if (ImGui::BeginChild("##floating_mixer_scroll", ImVec2(0.0f, 0.0f), false,
                          ImGuiWindowFlags_HorizontalScrollbar)) {
      draw_mixer_host(kFloatingMixerSalt, true);
    }
    ImGui::EndChild();
  }
  ImGui::End();
  if (!open) detachable = DetachablePanels::Docked;
}

void ZozedeRoredo::draw_plugin_manager_host() {
  panels::PluginManagerHooks hooks;
  if (file_dialogs) hooks.pick_folder = [this] { return file_dialogs->pick_folder(); };
  bool plugins_changed = false;
  const panels::SharedSequencerState doc(document);
  panels::draw_plugin_manager_panel(plugin_manager_panel, &doc, plugins_changed, hooks);
  if (plugins_changed) reload_plugins_coalesced();
}

// [Applying a mixer result] ---------------------------------------------------------

void ZozedeRoredo::reload_plugins_coalesced() {
  close_editors_rebuilt_by_reload();
  const audio::ReloadScope scope = audio::ReloadScope::kChannels | audio::ReloadScope::kPlugins;
  if (reload_coalescer.offer(scope)) push_transport(audio::TransportCommand::reload(scope));
}

void ZozedeRoredo::apply_mixer_result(panels::MixerDrawOutput out) {
  if (!out.messages.empty()) set_transient_status(std::move(out.messages.back()));
  for (const model::Instrument& instrument : out.changed_instruments) push_instrument_channel(instrument);
  if (audio_producer) {
    for (const panels::BusChannelChange& bus : out.changed_buses) {
      audio_producer->push_blocking(audio::AudioCommand::SetBusChannel{bus.bus, bus.volume, bus.pan});
    }
  }
  if (out.master_volume_changed && document) {
    const float volume = document->lock()->master_volume;
    push_master_volume(volume);
  }
  if (out.reload_needed) {
    reload_plugins_coalesced();  // also brings the channels and built-in chains up to date
  } else if (out.effects_changed) {
    if (reload_coalescer.offer(audio::ReloadScope::kChannels)) {
      push_transport(audio::TransportCommand::reload(audio::ReloadScope::kChannels));
    }
  }
  std::move(out.editor_requests.begin(), out.editor_requests.end(),
            std::back_inserter(plugin_request_queues.open));
  // The first request becomes the confirmation while none waits; the rest are dropped.
  if (!out.unload_requests.empty() && !pending_unload && document) {
    panels::PluginUnloadRequest& request = out.unload_requests.front();
    auto doc = document->lock();
    offer_plugin_unload(pending_unload,
                        make_unload_confirm(*doc, request.editor_target, plugins::PluginSlotKey{request.target, request.slot},
                                            std::move(request.prompt)));
  }
}

}  // namespace quorindel::ui::shell
