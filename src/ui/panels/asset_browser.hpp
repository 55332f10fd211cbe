#pragma once
// The asset browser: the WAV files below the `assets` folder and the preset
// files in the `presets` folder, in a side panel. The user selects and drags
// samples onto the arrangement, and asks the shell to import a sample, open
// it in the audio editor or load a preset into the selected instrument. The
// panel reads no sample data and changes no document.
//
//   AssetBrowser browser = AssetBrowser::create();   // scans both folders
//   AssetRequests requests;
//   browser.draw(sample_drags, requests);            // inside a panel
//   if (requests.import_sample) ...                  // the shell carries them out
//
// The selection holds paths, not positions: a rescan that adds or removes
// files keeps exactly the chosen files selected (those gone from disk drop
// out), and a drag never carries a file the user did not choose.
//
// Sections: [Scanning] [Browser]

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/widgets/sample_drag_payload.hpp"

namespace quorindel::ui::panels {

// [Scanning] ----------------------------------------------------------------------

// The preset files directly in `folder`: entries whose extension is exactly
// "json" (not "JSON"), whatever kind of entry, sorted by path. Empty when the
// folder is missing or unreadable.
std::vector<std::filesystem::path> scan_presets(const std::filesystem::path& folder);

// Where the browser looks.
struct AssetFolders {
  std::filesystem::path assets;            // WAV files, all sub-folders
  std::filesystem::path presets;           // preset files
  std::filesystem::path fallback_presets;  // used when `presets` holds none ("." )
  // "assets" and "presets" as the program resolves them; the working folder.
  static AssetFolders resolve();
};

// The name a row shows: the file name, "?" when there is none or it is not
// valid UTF-8, shortened to `max_chars` characters.
std::string asset_row_label(const std::filesystem::path& path, std::size_t max_chars);

inline constexpr std::size_t kSampleLabelChars = 48;
inline constexpr std::size_t kPresetLabelChars = 40;

// [Browser] -----------------------------------------------------------------------

// What the user asked of the shell in one frame; the last row drawn wins.
struct AssetRequests {
  std::optional<std::filesystem::path> import_sample;
  std::optional<std::filesystem::path> open_in_editor;
  std::optional<std::filesystem::path> load_preset;
};

class AssetBrowser {
 public:
  AssetBrowser() = default;
  // A browser with both folders scanned (AssetFolders::resolve()).
  static AssetBrowser create();

  // Rebuilds both lists from `folders` (the resolved ones by default), keeps
  // the selected paths still listed and drops the others.
  void rescan();
  void rescan(const AssetFolders& folders);

  // A click on sample row `index`: with Shift it toggles that sample in the
  // selection, without it the selection becomes exactly that sample.
  void click_sample(std::size_t index, bool shift);
  void clear_selection() { selected_.clear(); }
  bool is_selected(std::size_t index) const;

  // What dragging row `index` carries: every selected sample when the row is
  // selected (in list order), else that sample alone.
  std::vector<std::string> drag_paths(std::size_t index) const;

  // The panel's body. Publishes the dragged rows into `drags` while a row is
  // dragged and fills `requests` from the row buttons.
  void draw(widgets::SampleDragRegistry& drags, AssetRequests& requests);

  const std::vector<std::filesystem::path>& samples() const noexcept { return samples_; }
  const std::vector<std::filesystem::path>& presets() const noexcept { return presets_; }
  const std::set<std::filesystem::path>& selected() const noexcept { return selected_; }

 private:
  void draw_sample_row(std::size_t index, widgets::SampleDragRegistry& drags, AssetRequests& requests);

  std::optional<AssetFolders> folders_;  // the folders of the last rescan (none: resolve each time)
  std::vector<std::filesystem::path> samples_;
  std::vector<std::string> sample_labels_;  // shortened once per rescan
  std::vector<std::filesystem::path> presets_;
  std::vector<std::string> preset_labels_;
  std::set<std::filesystem::path> selected_;
};

}  // namespace quorindel::ui::panels
