/*
 * Keeps two lists, WAV samples and preset files, and draws them as rows to select, drag or act on
 * with a button. The lists and their shortened labels are rebuilt together in rescan, so a path
 * and its label share an index until the next scan. The draw method passes each visible sample row
 * to draw_sample_row, which turns clicks into selection changes, drags into a published payload
 * and buttons into entries in the requests. Those requests are only recorded here; the caller has
 * to act on them after drawing.
 */
#include "ui/panels/asset_browser.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <system_error>

#include "platform/paths.hpp"
#include "platform/assets_path.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::panels {

// [Scanning] ----------------------------------------------------------------------

std::vector<std::filesystem::path> scan_presets(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // The error_code overloads report a missing or unreadable folder through ec instead of throwing,
  // so such a folder simply gives an empty list.
  if (!std::filesystem::is_directory(folder, ec)) return out;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  // An error part way through ends the scan, and the files found up to then are still sorted and
  // returned.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    if (path.extension() == ".json") out.push_back(path);
  }
  // Directory iteration has no specified order, so sorting keeps the rows in the same places from
  // one scan to the next.
  std::sort(out.begin(), out.end());
  return out;
}

AssetFolders AssetFolders::resolve() {
  return AssetFolders{platform::resolve_named_dir("assets"), platform::resolve_named_dir("presets"), "."};
}

std::string asset_row_label(const std::filesystem::path& path, std::size_t max_chars) {
  // The name as UTF-8 (path.string() would go through Windows' ANSI code page).
  const auto name = platform::path_to_utf8(path.filename());
  // A path ending in a separator has an empty filename. The placeholder goes through
  // truncate_label as well, so max_chars applies to both results.
  if (!name || name->empty()) return widgets::truncate_label("?", max_chars);
  return widgets::truncate_label(*name, max_chars);
}

// [Browser] -----------------------------------------------------------------------

AssetBrowser AssetBrowser::create() {
  AssetBrowser browser;
  browser.rescan();
  return browser;
}

// Folders stored by an earlier scan are used again, so "assets" and "presets" are resolved once at
// most. The conditional yields a copy, so the overload below is not handed a reference to the very
// folders_ it assigns.
void AssetBrowser::rescan() { rescan(folders_ ? *folders_ : AssetFolders::resolve()); }

void AssetBrowser::rescan(const AssetFolders& folders) {
  folders_ = folders;
  samples_ = platform::scan_wavs_recursive(folders.assets);
  presets_ = scan_presets(folders.presets);
  // The fallback folder replaces an empty result and is not merged in: a single file in the
  // presets folder is enough to hide it.
  if (presets_.empty()) presets_ = scan_presets(folders.fallback_presets);
  sample_labels_.clear();
  sample_labels_.reserve(samples_.size());
  // Labels are pushed in list order because the rows look them up by the index of the path.
  for (const auto& path : samples_) sample_labels_.push_back(asset_row_label(path, kSampleLabelChars));
  preset_labels_.clear();
  for (const auto& path : presets_) preset_labels_.push_back(asset_row_label(path, kPresetLabelChars));
  // Keep the chosen files that are still listed.
  std::set<std::filesystem::path> kept;
  // Intersecting the old selection with the new list keeps every selected path present in
  // samples_, which drag_paths and the "Selected" count rely on.
  for (const auto& path : samples_) {
    if (selected_.contains(path)) kept.insert(path);
  }
  selected_ = std::move(kept);
}

void AssetBrowser::click_sample(std::size_t index, bool shift) {
  if (index >= samples_.size()) return;
  const std::filesystem::path& path = samples_[index];
  if (!shift) {
    // The reference points into samples_, not selected_, so replacing the set leaves it valid.
    selected_ = {path};
  } else if (!selected_.erase(path)) {
    selected_.insert(path);
  }
}

bool AssetBrowser::is_selected(std::size_t index) const {
  return index < samples_.size() && selected_.contains(samples_[index]);
}

std::vector<std::string> AssetBrowser::drag_paths(std::size_t index) const {
  std::vector<std::string> out;
  if (index >= samples_.size()) return out;
  if (!is_selected(index)) {
    out.push_back(samples_[index].string());
    return out;
  }
  // Walking samples_ rather than the set gives the list's order.
  for (const auto& path : samples_) {
    if (selected_.contains(path)) out.push_back(path.string());
  }
  return out;
}

void AssetBrowser::draw_sample_row(std::size_t index, widgets::SampleDragRegistry& drags,
                                   AssetRequests& requests) {
  // The row index goes into the ID stack because each row has the same "Import" and "Edit" labels,
  // and files in different sub-folders may share a name.
  ImGui::PushID(static_cast<int>(index));
  const std::string& label = sample_labels_[index];
  // The label leaves 110 px for the two buttons but never gets narrower than 40 px: 300 px of free
  // width gives 190, 120 px gives 40. The overlap flag lets other items on the row take the mouse.
  const bool clicked = ImGui::Selectable(label.c_str(), is_selected(index), ImGuiSelectableFlags_AllowItemOverlap,
                                         ImVec2(std::max(ImGui::GetContentRegionAvail().x - 110.0f, 40.0f), 0.0f));
  bool dragging = false;
  // This must come straight after the Selectable, because ImGui takes the last item as the drag
  // source. ImGui's own preview tooltip is off since the label is drawn by hand below.
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
    dragging = true;
    const widgets::SampleDragPayload payload = drags.publish(drag_paths(index));
    ImGui::SetDragDropPayload(widgets::kSampleDragPayloadType, &payload, sizeof payload);
    // The name follows the pointer, centred on it, above every panel.
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    ImGui::GetForegroundDrawList()->AddText(ImVec2(mouse.x - size.x / 2.0f, mouse.y - size.y / 2.0f),
                                            ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
    ImGui::EndDragDropSource();
  } else if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  // A press that became a drag is not a click as well; otherwise dragging one of several selected
  // rows could reduce the selection to that row.
  if (clicked && !dragging) click_sample(index, ImGui::GetIO().KeyShift);
  ImGui::SameLine();
  if (ImGui::SmallButton("Import")) requests.import_sample = samples_[index];
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Load into sample library");
  ImGui::SameLine();
  if (ImGui::SmallButton("Edit")) requests.open_in_editor = samples_[index];
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open in Audio Editor");
  ImGui::PopID();
}

void AssetBrowser::draw(widgets::SampleDragRegistry& drags, AssetRequests& requests) {
  // A rescan happens before any row is drawn, so the indexes used further down belong to the new
  // lists.
  if (ImGui::Button("Rescan")) rescan();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Refresh assets/ and presets/ folders");
  ImGui::SameLine();
  ImGui::TextUnformatted(fmt::format("{} samples", samples_.size()).c_str());
  ImGui::TextUnformatted("Drag samples onto the playlist (Shift+click to multi-select)");
  if (!selected_.empty()) {
    ImGui::TextUnformatted(fmt::format("Selected: {} asset(s)", selected_.size()).c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Clear selection")) selected_.clear();
  }
  ImGui::Dummy(ImVec2(0.0f, 3.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 3.0f));
  // The sample list may take 55% of the remaining height, within 120 to 420 px: 400 px left gives
  // 220, 1000 px gives 420.
  const float limit = std::clamp(ImGui::GetContentRegionAvail().y * 0.55f, 120.0f, 420.0f);
  const float row_height = ImGui::GetTextLineHeightWithSpacing();

  if (ImGui::CollapsingHeader("Samples (assets/)")) {
    if (samples_.empty()) {
      ImGui::TextColored(ImVec4(200.0f / 255.0f, 160.0f / 255.0f, 100.0f / 255.0f, 1.0f), "%s",
                         "No WAV files in assets/ — add samples or click Rescan");
    }
    // A short list shrinks to its rows: with 20 px rows, 5 samples need 104 px, and an empty list
    // keeps just the 4 px of padding.
    const float height = std::min(limit, row_height * static_cast<float>(samples_.size()) + 4.0f);
    if (ImGui::BeginChild("##asset_samples", ImVec2(0.0f, height))) {
      ImGuiListClipper clipper;
      // The clipper works out the visible range from this fixed height, so a row must stay one
      // text line high or scrolling will drift.
      clipper.Begin(static_cast<int>(samples_.size()), row_height);
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          draw_sample_row(static_cast<std::size_t>(i), drags, requests);
        }
      }
    }
    // ImGui requires EndChild even when BeginChild returns false, hence its place outside the if.
    ImGui::EndChild();
  }
  if (ImGui::CollapsingHeader("Presets (*.json)")) {
    if (presets_.empty()) ImGui::TextUnformatted("No preset JSON files — save from Instrument Rack");
    const float height = std::min(160.0f, row_height * static_cast<float>(presets_.size()) + 4.0f);
    if (ImGui::BeginChild("##asset_presets", ImVec2(0.0f, height))) {
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(presets_.size()), row_height);
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          const auto index = static_cast<std::size_t>(i);
          ImGui::PushID(i);
          ImGui::TextUnformatted(preset_labels_[index].c_str());
          ImGui::SameLine();
          if (ImGui::SmallButton("Load")) requests.load_preset = presets_[index];
          if (ImGui::IsItemHovered()) ImGui::SetTooltip("Load preset into selected instrument");
          ImGui::PopID();
        }
      }
    }
    ImGui::EndChild();
  }
}

}  // namespace quorindel::ui::panels
