// MIDI recording against a real JACK server (scripts/test starts one with
// the dummy driver): arming opens the input port through the JACK MIDI layer,
// note-ons sent from a JACK MIDI port of the test land in the selected bar
// while armed, and the ones sent after disarming do not. Skipped without a
// reachable server unless QUORINDEL_REQUIRE_JACK is set.
#include <gtest/gtest.h>

#if !QUORINDEL_HAVE_JACK
TEST(MidiRecordJack, NeedsTheJackClientLibrary) { GTEST_SKIP() << "Built without the JACK client library"; }
#else
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "../shell_fixture.hpp"
#include "platform/midi_system.hpp"
#include "support/jack_client.hpp"

namespace {

using namespace quorindel;
using namespace std::chrono_literals;


// A JACK MIDI output port of the test; each send() puts note-on 62 (velocity
// 127) and a note-on with velocity 0 into the next cycle.
class MidiSender {
 public:
  explicit MidiSender(const std::string& name) {
    client_ = quorindel::testing::open_jack_client(name);
    if (client_ == nullptr) return;
    port_ = jack_port_register(client_, "out0", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &MidiSender::process, this);
    jack_activate(client_);
  }
  ~MidiSender() {
    if (client_ != nullptr) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  jack_client_t* client() const { return client_; }
  std::string port_name() const { return jack_port_name(port_); }
  void send() { pending_.store(true); }

 private:
  static int process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<MidiSender*>(arg);
    void* buffer = jack_port_get_buffer(self->port_, n);
    jack_midi_clear_buffer(buffer);
    if (!self->pending_.exchange(false)) return 0;
    const jack_midi_data_t on[3] = {0x90, 62, 127};
    const jack_midi_data_t silent[3] = {0x90, 64, 0};
    jack_midi_event_write(buffer, 0, on, 3);
    jack_midi_event_write(buffer, 1, silent, 3);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::atomic<bool> pending_{false};
};

// The JACK MIDI layer showing only this test's ports (others read as
// unnamed, so the layer's indices stay), whatever else runs on the server.
class OwnPortsOnly final : public platform::MidiSystem {
 public:
  OwnPortsOnly(std::shared_ptr<platform::MidiSystem> inner, std::string prefix)
      : inner_(std::move(inner)), prefix_(std::move(prefix)) {}
  std::string api_name() const override { return inner_->api_name(); }
  std::vector<std::optional<std::string>> input_ports() override {
    auto ports = inner_->input_ports();
    for (auto& p : ports) {
      if (p && p->rfind(prefix_, 0) != 0) p.reset();
    }
    return ports;
  }
  std::vector<std::optional<std::string>> output_ports() override { return inner_->output_ports(); }
  core::Result<std::unique_ptr<platform::MidiInputPort>> open_input(std::size_t index, std::string_view name,
                                                                    platform::MidiMessageCallback callback) override {
    return inner_->open_input(index, name, std::move(callback));
  }

 private:
  std::shared_ptr<platform::MidiSystem> inner_;
  std::string prefix_;
};

std::size_t notes_in_bar(quorindel::testing::ShellRig& rig) {
  return rig.document->lock()->patterns[0].bars[0].notes.size();
}

TEST(MidiRecordJack, NoteOnsLandInTheBarOnlyWhileArmed) {
  const std::string name = "qrec-" + std::to_string(::getpid());
  MidiSender sender(name);
  QUORINDEL_SKIP_WITHOUT_JACK(sender.client());
  quorindel::testing::ShellRig rig;
  ui::shell::ZozedeRoredo& app = rig.make_app();
  app.midi_recording.midi = std::make_shared<OwnPortsOnly>(platform::make_rtmidi_jack_system(), name + ":");
  {
    auto doc = rig.document->lock();
    doc->patterns.resize(1);
    doc->patterns[0].bars.resize(1);
    doc->patterns[0].bars[0].time_signature = {4, 4};
  }
  app.selected_pattern = 0;
  quorindel::testing::ImGuiFixture ui;
  const auto draw = [&] { app.update({}); };

  // Sent before arming: no port is open, nothing arrives.
  sender.send();
  ui.frames(3, draw);
  EXPECT_EQ(notes_in_bar(rig), 0u);

  app.midi_record_armed = true;
  ui.frame(draw);
  ASSERT_TRUE(app.midi_recording.input.has_value()) << app.midi_recording.last_open_error;
  EXPECT_EQ(app.midi_recording.input->port_name(), sender.port_name());
  // The connection may take a cycle or two to appear in the graph.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (notes_in_bar(rig) == 0 && std::chrono::steady_clock::now() < deadline) {
    sender.send();
    std::this_thread::sleep_for(30ms);
    ui.frame(draw);
  }
  ASSERT_GT(notes_in_bar(rig), 0u);
  {
    auto doc = rig.document->lock();
    const model::SequencedNote& note = doc->patterns[0].bars[0].notes[0];
    EXPECT_EQ(note.note, 2);  // 62 under 12 equal divisions
    EXPECT_EQ(note.volume, 1.0f);
  }

  // Disarmed: the port stays open, but what it brings is dropped.
  app.midi_record_armed = false;
  std::this_thread::sleep_for(60ms);
  ui.frame(draw);
  const std::size_t armed_notes = notes_in_bar(rig);
  for (int i = 0; i < 5; ++i) {
    sender.send();
    std::this_thread::sleep_for(30ms);
    ui.frame(draw);
  }
  EXPECT_TRUE(app.midi_recording.input.has_value());
  EXPECT_EQ(notes_in_bar(rig), armed_notes);
}

}  // namespace
#endif
