#pragma once
// A ZozedeRoredo wired to real command queues and a document, with the
// application data folder in a temporary folder, for headless shell tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "audio/command_queues.hpp"
#include "support/imgui_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui/shell/app.hpp"

namespace quorindel::testing {

struct ShellRig {
  // A fresh document whose plug-ins load in process: the probe child is the
  // running executable, which here is the test program, not Quorindel.
  static ui::shell::SharedDocument make_document() {
    model::SequencerState state;
    state.plugin_manager.use_subprocess_probe = false;
    return std::make_shared<core::Guarded<model::SequencerState>>(std::move(state));
  }

  TempDir dir;
  ScopedDataHome data_home{dir.path()};
  audio::AudioCommandQueue::Halves audio_queue = audio::AudioCommandQueue::create();
  audio::TransportCommandQueue::Halves transport_queue = audio::TransportCommandQueue::create();
  ui::shell::SharedDocument document = make_document();
  std::unique_ptr<ui::shell::ZozedeRoredo> app;

  std::filesystem::path autosave() const { return dir.path() / "quorindel" / "autosave.json"; }

  // Builds the application object (after any autosave file the test wants
  // offered has been written), with an empty sample library unless given one.
  ui::shell::ZozedeRoredo& make_app(ui::shell::SharedSamples library = std::make_shared<audio::SharedSampleLibrary>()) {
    app = std::make_unique<ui::shell::ZozedeRoredo>(std::move(library));
    app->set_producer(audio_queue.producer);
    app->set_transport_producer(transport_queue.producer);
    app->set_sequencer_state(document);
    return *app;
  }

  std::vector<audio::TransportCommand> transport_commands() {
    std::vector<audio::TransportCommand> out;
    transport_queue.consumer.drain([&](audio::TransportCommand&& c) { out.push_back(c); });
    return out;
  }

  // Kind indexes of the audio commands pushed so far.
  std::vector<std::size_t> audio_command_kinds() {
    std::vector<std::size_t> out;
    audio_queue.consumer.drain([&](audio::AudioCommand&& c) { out.push_back(c.index()); });
    return out;
  }

  std::string status() const { return app->transient_status ? app->transient_status->first : std::string(); }
};

}  // namespace quorindel::testing
