// Writes and rewrites the files a user carries between the Linux and the
// Windows program: a project (plain and sealed), the two settings files and
// an instrument preset. Built by both builds; tests/exchange/exchange_test.sh
// has each build read what the other wrote.
//
//   quorindel_exchange_tool make <folder>           writes the files anew
//   quorindel_exchange_tool rewrite <in> <out>      reads every file of <in>
//       and writes it into <out> as this build writes it: the plain files as
//       they were read, the sealed project opened with the passphrase and
//       written plain (sealed-opened.quorindel) and sealed again with its salt.
// Exit status 0, or 1 with the reason on standard error.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "project/audio_settings_file.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"
#include "project/ui_settings_file.hpp"
#include "ui/panels/instrument_preset_writer.hpp"
#include "ui/panels/preset_reader.hpp"

namespace {

using namespace quorindel;
namespace fs = std::filesystem;

constexpr const char* kPassphrase = "Pässwörd ✓ 音";

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

model::SequencerState sample_project() {
  model::SequencerState doc;
  doc.bpm = 97.3f;
  if (!doc.instruments.empty()) {
    doc.instruments[0].name = "Bass — Ünïcødé ✓";
    doc.instruments[0].volume = 0.1f;
    doc.instruments[0].pan = -0.37f;
  }
  return doc;
}

model::Instrument sample_instrument() {
  model::Instrument instrument;
  instrument.name = "Lead ✓";
  instrument.volume = 0.3f;
  instrument.pan = 0.71f;
  return instrument;
}

int make(const fs::path& dir) {
  fs::create_directories(dir);
  const model::SequencerState doc = sample_project();
  if (auto r = project::save_state_to_path(dir / "project.quorindel", doc); !r) return fail(r.error());
  project::ProjectSaveOptions sealed;
  sealed.passphrase = kPassphrase;
  sealed.encrypt = true;
  if (auto r = project::save_state_to_path_with_options(dir / "sealed.quorindel", doc, sealed); !r) {
    return fail(r.error());
  }
  model::AudioSettings audio;
  audio.output_device = "Lautsprecher (Realtek® Audio)";
  audio.sample_rate = 44100;
  if (auto r = project::save_audio_settings_file(dir / "audio_settings.json", audio); !r) return fail(r.error());
  model::UiSettings ui;
  if (auto r = project::save_ui_settings_file(dir / "ui_settings.json", ui); !r) return fail(r.error());
  if (auto r = ui::panels::save_instrument_preset(dir / "Lead_preset.json", sample_instrument()); !r) {
    return fail(r.error());
  }
  return 0;
}

int rewrite(const fs::path& in, const fs::path& out) {
  fs::create_directories(out);
  model::SequencerState doc;
  if (auto r = project::load_state_from_path(in / "project.quorindel", doc); !r) return fail(r.error());
  if (auto r = project::save_state_to_path(out / "project.quorindel", doc); !r) return fail(r.error());

  model::SequencerState opened;
  if (auto r = project::load_state_from_path_with_passphrase(in / "sealed.quorindel", opened, kPassphrase); !r) {
    return fail("sealed project: " + r.error());
  }
  if (auto r = project::save_state_to_path(out / "sealed-opened.quorindel", opened); !r) return fail(r.error());
  project::ProjectSaveOptions sealed;
  sealed.passphrase = kPassphrase;
  sealed.encrypt = true;
  sealed.salt = project::encrypted_file_salt(in / "sealed.quorindel");
  if (auto r = project::save_state_to_path_with_options(out / "sealed.quorindel", opened, sealed); !r) {
    return fail(r.error());
  }

  const model::AudioSettings audio = project::load_audio_settings_file(in / "audio_settings.json");
  if (auto r = project::save_audio_settings_file(out / "audio_settings.json", audio); !r) return fail(r.error());
  const model::UiSettings ui = project::load_ui_settings_file(in / "ui_settings.json");
  if (auto r = project::save_ui_settings_file(out / "ui_settings.json", ui); !r) return fail(r.error());

  auto preset = ui::panels::read_preset_file(in / "Lead_preset.json");
  if (!preset) return fail(preset.error());
  model::Instrument instrument;
  instrument.name = "Lead ✓";
  ui::panels::apply_preset(*preset, instrument);
  if (auto r = ui::panels::save_instrument_preset(out / "Lead_preset.json", instrument); !r) return fail(r.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  if (args.size() == 3 && args[1] == "make") return make(platform::path_from_utf8(args[2]));
  if (args.size() == 4 && args[1] == "rewrite") {
    return rewrite(platform::path_from_utf8(args[2]), platform::path_from_utf8(args[3]));
  }
  return fail("usage: quorindel_exchange_tool make <folder> | rewrite <in> <out>");
}
