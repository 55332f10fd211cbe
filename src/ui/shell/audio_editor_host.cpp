#include "ui/shell/app.hpp"

// The audio editor's host: the per-frame recording step (every frame, shown
// or not), the Audio Editor overlay's body (the document's values copied
// under a short lock, then the editor drawn without it) and the application
// of its output after the workspace, in a fixed order: status text, asset
// rescan, the library's and the placed clip's playlist reload, the placed
// clip, the instrument's new sample. One reload goes out per frame with the
// scope of everything that changed.
//
// Sections: [Recording step] [Panel] [Output]

#include <utility>

#include "audio/transport_command.hpp"

namespace quorindel::ui::shell {

// [Recording step] ----------------------------------------------------------------

void ZozedeRoredo::step_audio_editor_recording() { audio_editor_repaint = audio_editor.step_recording(); }

// [Panel] -------------------------------------------------------------------------

void ZozedeRoredo::draw_audio_editor() {
  std::vector<editors::InstrumentEntry> instruments;
  editors::AudioEditorInputs inputs;
  if (document) {
    auto doc = document->lock();
    instruments.reserve(doc->instruments.size());
    for (const model::Instrument& instrument : doc->instruments) {
      instruments.push_back({instrument.id, instrument.name});
    }
    if (const model::Instrument* selected = doc->selected_instrument_entry()) {
      inputs.selected_instrument = selected->id;
      inputs.instrument_tuning = selected->tuning;
    }
    inputs.global_tuning = doc->tuning;
    inputs.tempo_bpm = doc->bpm;
    inputs.playlist_start_beat = doc->playlist.start_beat;
  }
  inputs.producer = audio_producer ? &*audio_producer : nullptr;
  inputs.library = sample_library.get();
  inputs.instruments = instruments;
  inputs.rates.engine = stream_sample_rate;
  inputs.input.device = audio_input_device;
  inputs.input.settings = settings_panel.audio;
  inputs.dialogs = file_dialogs.get();
  if (inputs.library == nullptr) return;
  audio_editor_output = audio_editor.draw(inputs);
}

// [Output] ------------------------------------------------------------------------

void ZozedeRoredo::apply_audio_editor_output() {
  if (!audio_editor_output) return;
  editors::AudioEditorOutput out = std::move(*audio_editor_output);
  audio_editor_output.reset();
  if (out.message) set_transient_status(std::move(*out.message));
  if (out.assets_changed && rescan_asset_browser) rescan_asset_browser();
  audio::ReloadScope scope{0};
  if (out.library_changed) scope = scope | audio::ReloadScope::kPlaylist;
  if (out.place_audio_clip) {
    if (document) {
      auto doc = document->lock();
      doc->playlist.audio_clips.push_back(std::move(*out.place_audio_clip));
      selected_audio_clip = doc->playlist.audio_clips.size() - 1;
    }
    scope = scope | audio::ReloadScope::kPlaylist;
  }
  if (out.assign_sample) {
    if (document) {
      auto doc = document->lock();
      for (model::Instrument& instrument : doc->instruments) {
        if (instrument.id == out.assign_sample->first) instrument.sample_id = out.assign_sample->second;
      }
    }
    scope = scope | audio::ReloadScope::kChannels;
  }
  if (scope.bits != 0) push_transport(audio::TransportCommand::reload(scope));
}

}  // namespace quorindel::ui::shell
