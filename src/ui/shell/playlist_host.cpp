/*
 * Runs the arrangement's frame in stages: draw with the document locked, read dropped files with
 * it unlocked, then lock it again to apply what the view asked for. The view's requests travel
 * between the stages in a PlaylistDrawOutput, and the document may change while it is unlocked, so
 * a request can be out of date when it is applied. The apply steps report whether the engine must
 * reload, and the panel merges those answers into one reload request after the lock is gone. The
 * Delete key takes a shorter path with its own lock and reload.
 */
#include "ui/shell/playlist_host.hpp"

// The arrangement in the shell: the pattern list cache, the steps that apply
// the view's output, dropped samples, and ZozedeRoredo::draw_playlist_panel
// with the automation section below the arrangement and the Delete step of
// the shortcuts.
//
// Sections: [Pattern list cache] [Edits] [Dropped samples] [Panel] [Delete key]

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "model/clip_removal.hpp"
#include "platform/assets_path.hpp"
#include "ui/editors/playlist_automation.hpp"
#include "ui/shell/app.hpp"

namespace quorindel::ui::shell {

// [Pattern list cache] -----------------------------------------------------------

std::shared_ptr<const std::vector<model::Pattern>> PatternListCache::refresh(const model::SequencerState& doc) {
  // The list is copied only when the revision differs, so code that changes doc.patterns must also
  // bump pattern_revision or the view goes on drawing the old list. A rebuild makes a new vector
  // instead of altering the current one, so a pointer handed out earlier still sees its own
  // unchanged list.
  if (doc.pattern_revision != revision) {
    patterns = std::make_shared<const std::vector<model::Pattern>>(doc.patterns);
    revision = doc.pattern_revision;
  }
  return patterns;
}

// [Edits] ------------------------------------------------------------------------

PlaylistEditResult apply_playlist_edits(model::SequencerState& doc, editors::PlaylistView& view,
                                        const editors::PlaylistDrawOutput& out) {
  PlaylistEditResult result;
  model::Playlist& playlist = doc.playlist;
  // Starts from the view's own flag; the steps below can only turn it on, never off.
  result.reload = out.changed;
  if (out.delete_audio_clip && model::remove_audio_clip(doc, *out.delete_audio_clip)) {
    // The selection is an index into audio_clips. After a removal it could name a different clip
    // or lie past the end, so it is dropped.
    view.selected_audio_clip.reset();
    view.end_drags();
    result.reload = true;
  }
  if (out.toggle_audio_repeat) {
    // The index was taken while drawing, and the document was unlocked since, so it is checked
    // against the list as it is now.
    if (*out.toggle_audio_repeat < playlist.audio_clips.size()) {
      model::AudioPlaylistClip& clip = playlist.audio_clips[*out.toggle_audio_repeat];
      clip.repeat = !clip.repeat;
    }
    result.reload = true;
  }
  if (out.place_clip) {
    playlist.clips.push_back(*out.place_clip);
    result.reload = true;
  }
  if (out.delete_clip) {
    if (model::remove_pattern_clip(playlist, *out.delete_clip)) view.end_drags();
    view.selected_clip.reset();
    result.reload = true;
  }
  // Clearing comes before placing, so a marker placed in the same frame survives the clear.
  if (out.clear_markers) {
    model::clear_markers(playlist.time_sig_markers);
    view.selected_marker.reset();
    view.end_drags();
    result.reload = true;
  }
  if (out.delete_marker && model::remove_marker(playlist.time_sig_markers, *out.delete_marker)) {
    view.selected_marker.reset();
    view.end_drags();
    result.reload = true;
  }
  if (out.place_marker) {
    model::upsert_marker(playlist.time_sig_markers, out.place_marker->beat, out.place_marker->signature);
    result.reload = true;
  }
  if (out.open_pattern) {
    // The request carries a pattern id, while the shell's selection is a position in the list, so
    // the id is translated here. If the pattern is gone, result.open_pattern stays empty and the
    // caller keeps its current selection.
    const auto found = std::find_if(doc.patterns.begin(), doc.patterns.end(),
                                    [&](const model::Pattern& p) { return p.id == *out.open_pattern; });
    if (found != doc.patterns.end()) {
      result.open_pattern = static_cast<std::size_t>(found - doc.patterns.begin());
    }
  }
  return result;
}

bool delete_playlist_selection(model::SequencerState& doc, editors::PlaylistView& view) {
  using Kind = editors::PlaylistDeleteRequest::Kind;
  // One call removes at most one item. The request's index counts within the list its kind names:
  // markers, audio clips or pattern clips. When the model refuses the index, the selection and any
  // drag are left as they were and the result is false, so the caller sends no reload.
  const std::optional<editors::PlaylistDeleteRequest> request = editors::playlist_delete_request(view, doc.playlist);
  if (!request) return false;
  bool removed = false;
  switch (request->kind) {
    case Kind::Marker:
      removed = model::remove_marker(doc.playlist.time_sig_markers, request->index);
      if (removed) {
        view.selected_marker.reset();
        view.marker_edit_text.clear();
      }
      break;
    case Kind::AudioClip:
      removed = model::remove_audio_clip(doc, request->index);
      if (removed) view.selected_audio_clip.reset();
      break;
    case Kind::PatternClip:
      removed = model::remove_pattern_clip(doc.playlist, request->index);
      if (removed) view.selected_clip.reset();
      break;
  }
  if (removed) view.end_drags();
  return removed;
}

// [Dropped samples] --------------------------------------------------------------

std::vector<LoadedDropFile> read_dropped_files(const std::vector<std::string>& paths) {
  // Gives one entry per path, in the order of the paths. A file that cannot be read carries an
  // error text instead of a sample, so it does not stop the ones after it.
  std::vector<LoadedDropFile> files;
  files.reserve(paths.size());
  for (const std::string& dropped : paths) {
    LoadedDropFile file;
    const std::filesystem::path resolved = platform::resolve_existing(dropped);
    // With an error_code, exists reports a file system error without throwing out of the frame.
    std::error_code error;
    if (!std::filesystem::exists(resolved, error)) {
      file.error = fmt::format("File not found: {}", dropped);
    } else if (core::Result<model::Sample> sample = audio::load_sample_file(resolved); sample.ok()) {
      file.sample = std::move(sample).value();
    } else {
      file.error = fmt::format("Failed to load {}: {}", resolved.string(), sample.error());
    }
    files.push_back(std::move(file));
  }
  return files;
}

DropResult place_dropped_samples(model::SequencerState& doc, audio::SharedSampleLibrary& library,
                                 editors::PlaylistView& view, const editors::PlaylistAudioDrop& drop,
                                 std::vector<LoadedDropFile> files) {
  DropResult result;
  const float tempo = doc.bpm;
  // The floor of 1 BPM keeps the factor positive, and fmax also turns a NaN tempo into 1. At 120
  // BPM this is 2 beats per second.
  const double beats_per_second = std::fmax(static_cast<double>(tempo), 1.0) / 60.0;
  // Ids first, under one exclusive lock, so clip placement reads the library shared.
  std::vector<std::optional<model::SampleId>> ids(files.size());
  {
    auto write = library.write();
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].sample) ids[i] = write->add(std::move(*files[i].sample));
    }
  }
  // The exclusive lock ended with the block above. Taking the shared lock while still holding it
  // could block this thread on itself.
  auto read = library.read();
  const std::span<const model::Sample> samples = read->samples();
  double start = drop.beat;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A failed file takes up no room on the lane, as start does not move. Its message remains the
    // status only if no file is placed at all; otherwise the summary below replaces it.
    if (!ids[i]) {
      result.status = std::move(files[i].error);
      continue;
    }
    const model::Sample& sample = samples[*ids[i]];
    // A sample rate of 0 counts as 1, which avoids dividing by zero. 96000 frames at 48000 Hz last
    // 2 seconds, or 4 beats at 120 BPM.
    const double seconds =
        static_cast<double>(sample.frames()) / static_cast<double>(std::max<std::uint32_t>(sample.sample_rate, 1));
    // Even a sample without frames gets a quarter of a beat.
    const double length = std::fmax(seconds * beats_per_second, 0.25);
    model::AudioPlaylistClip clip;
    clip.name = sample.name;
    clip.sample_id = *ids[i];
    clip.track_index = drop.lane;
    clip.start_beat = static_cast<float>(start);
    clip.length_beats = static_cast<float>(length);
    clip.normalize_trim(samples, tempo);
    doc.playlist.audio_clips.push_back(std::move(clip));
    // Clips dropped together are laid end to end: a drop at beat 8 with lengths 4 and 2 starts
    // them at 8 and 12. The running position stays in double, so the rounding to float in each
    // clip does not add up.
    start += length;
    ++result.added;
  }
  if (result.added > 0) {
    // Selects the last clip placed, which push_back left at the end of the list. The lane counts
    // from 0, so the message adds 1.
    view.selected_audio_clip = doc.playlist.audio_clips.size() - 1;
    result.status = fmt::format("Dropped {} clip(s) on track {} @ beat {:.2f}", result.added, drop.lane + 1, drop.beat);
    result.reload = true;
  }
  return result;
}

// [Panel] ------------------------------------------------------------------------

void ZozedeRoredo::draw_playlist_panel() {
  if (!document) {
    ImGui::Separator();
    return;
  }
  const double playhead_beat = current_transport_beat().value_or(0.0);
  std::vector<std::string> desktop_drops;
  desktop_drops.reserve(frame_dropped_paths.size());
  for (const std::filesystem::path& path : frame_dropped_paths) desktop_drops.push_back(path.string());

  // Draw, with the document and the library (shared) locked.
  editors::PlaylistDrawOutput out;
  {
    auto doc = document->lock();
    const std::shared_ptr<const std::vector<model::Pattern>> patterns = pattern_list_cache.refresh(*doc);
    std::optional<std::uint64_t> placeable;
    // The selected index may be stale, so it is checked against the list being drawn. While a
    // marker signature is armed, no pattern is offered for placing.
    if (selected_pattern && *selected_pattern < patterns->size() && !playlist_view.armed_marker_signature) {
      placeable = (*patterns)[*selected_pattern].id;
    }
    const std::size_t min_lanes = doc->playlist.effective_lane_count();
    // The library is locked after the document, here and in the second stage alike. Keep that
    // order in new code: two threads taking the two locks in opposite orders could wait for each
    // other forever.
    auto library = sample_library->read();
    // The view keeps at least 120 pixels of height when the panel has little room left.
    const float height = std::fmax(ImGui::GetContentRegionAvail().y, 120.0f);
    ImGui::BeginChild("##playlist_view", ImVec2(0.0f, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const editors::PlaylistDrawInputs inputs{doc->playlist,
                                             editors::PlaylistPatterns{*patterns, pattern_list_cache.revision},
                                             playhead_beat,
                                             min_lanes,
                                             placeable,
                                             library->samples(),
                                             doc->bpm,
                                             &sample_drags,
                                             desktop_drops,
                                             ImVec2(0.0f, 0.0f)};
    out = playlist_view.draw(inputs);
    ImGui::EndChild();
    // Sent while the document is still locked because the start beat is read from it.
    if (out.seek_to_start) push_transport(audio::TransportCommand::seek_beat(doc->playlist.start_beat));
  }

  // Dropped files are read with no lock held: the engine's reloads never wait for the disk.
  std::vector<LoadedDropFile> dropped;
  if (out.audio_drop) dropped = read_dropped_files(out.audio_drop->paths);

  // Apply, then the automation section, in one hold of the document.
  ImGui::Separator();
  bool reload = false;
  std::optional<std::string> status;
  {
    auto doc = document->lock();
    const PlaylistEditResult edits = apply_playlist_edits(*doc, playlist_view, out);
    reload = edits.reload;
    // Assigned only when a pattern was found, so frames without such a request leave the selection
    // alone.
    if (edits.open_pattern) selected_pattern = edits.open_pattern;
    if (out.audio_drop) {
      DropResult drop = place_dropped_samples(*doc, *sample_library, playlist_view, *out.audio_drop, std::move(dropped));
      reload = reload || drop.reload;
      status = std::move(drop.status);
    }
    std::optional<std::uint64_t> instrument_id;
    if (const model::Instrument* instrument = doc->selected_instrument_entry()) instrument_id = instrument->id;
    // Must come after place_dropped_samples, which takes the library's exclusive lock itself; a
    // shared lock already held here could block it.
    auto library = sample_library->read();
    const editors::PlaylistAutomationInputs automation{playlist_view.selected_audio_clip,
                                                       clip_envelope_lane_ui,
                                                       playlist_lane_ui,
                                                       doc->patterns,
                                                       doc->playlist.clips,
                                                       doc->playlist.audio_clips,
                                                       doc->playlist.automation,
                                                       doc->instruments,
                                                       instrument_id,
                                                       library->samples(),
                                                       doc->bpm};
    const editors::PlaylistAutomationChanges changes = editors::draw_playlist_automation(automation);
    reload = reload || changes.clip_changed || changes.lanes_changed;
  }
  if (status) set_transient_status(std::move(*status));
  // Drags change the playlist every frame: the first reload goes at once, then
  // one per 100 ms, and the last is always sent (send_due_reloads).
  if (reload && reload_coalescer.offer(audio::ReloadScope::kPlaylist)) reload_playlist_transport();
}

// [Delete key] -------------------------------------------------------------------

bool ZozedeRoredo::delete_selected_playlist_clip() {
  if (!document) return false;
  bool removed = false;
  {
    auto doc = document->lock();
    removed = delete_playlist_selection(*doc, playlist_view);
  }
  // This reload bypasses the coalescer and goes out at once, after the block above has released
  // the document.
  if (removed) reload_playlist_transport();
  return removed;
}

}  // namespace quorindel::ui::shell
