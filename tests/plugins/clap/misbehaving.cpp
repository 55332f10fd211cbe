// Misbehaving test plug-ins: one source, built once per behaviour with
// QTP_MODE set (see tests/plugins/CMakeLists.txt). Each file's factory lists
// one plug-in, "org.quorindel.test.misbehaving", a stereo pass-through unless
// its behaviour says otherwise.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plugin_kit.hpp"

// Builds a plug-in library that goes wrong in one chosen way at one chosen step of its life in a
// host. The host enters through clap_entry, whose init can hang or crash, then asks for the
// factory, reads the descriptor and creates a Misbehaving object, which can fail in init,
// activate, process, state saving or its GUI. QTP_MODE is compared in ordinary conditions, so the
// branches of the other modes are compiled in each build too.
#define QTP_THROWS 1
#define QTP_REFUSES_STATE 2
#define QTP_CRASH_ON_CREATE 3
#define QTP_CRASH_IN_PROCESS 4
#define QTP_HANGS 5
#define QTP_CHATTY_CRASH 6
#define QTP_NO_FACTORY 7
#define QTP_EMPTY_FACTORY 8
#define QTP_BAD_UTF8_ID 9
#define QTP_NULL_ID 10
#define QTP_REFUSES_ACTIVATE 11
#define QTP_GUI_FLOATING_ONLY 12   // "x11" GUI only as a floating window
#define QTP_GUI_NEEDS_ACTIVE 13    // creates its GUI only while activated
#define QTP_GUI_THROWS 14          // throws from the GUI's create

#ifndef QTP_MODE
#error "QTP_MODE selects the behaviour"
#endif

namespace quorindel::testing::clap_plugins {
namespace {

class Misbehaving final : public PluginKit {
 public:
  using PluginKit::PluginKit;

  bool init() override {
    if (QTP_MODE == QTP_CRASH_ON_CREATE) {
      // Written before the abort, because abort ends the process at once and the message is what
      // the parent can still read from the child's stderr.
      std::fputs("misbehaving plug-in: crashing in init\n", stderr);
      std::abort();
    }
    return true;
  }

  bool activate(double, std::uint32_t, std::uint32_t) override {
    active_ = true;
    return QTP_MODE != QTP_REFUSES_ACTIVATE;
  }
  void deactivate() override { active_ = false; }

  std::int32_t process(const clap::Process& p) override {
    if (QTP_MODE == QTP_THROWS) throw std::runtime_error("misbehaving plug-in: thrown from process");
    if (QTP_MODE == QTP_CRASH_IN_PROCESS) {
      std::fputs("misbehaving plug-in: crashing in process\n", stderr);
      std::abort();
    }
    // With no output port nothing is written; with an output but no input the two channels get
    // silence. Both ports are taken to be stereo, as channel_count is not looked at.
    for (std::uint32_t c = 0; c < 2 && p.audio_outputs_count > 0; ++c) {
      for (std::uint32_t i = 0; i < p.frames_count; ++i) {
        p.audio_outputs[0].data32[c][i] = p.audio_inputs_count > 0 ? p.audio_inputs[0].data32[c][i] : 0.0f;
      }
    }
    return clap::kProcessContinue;
  }

  const void* extension(const char* id) override {
    if (QTP_MODE == QTP_REFUSES_STATE && std::string_view(id) == clap::kExtState) return &kState;
    const bool gui_mode = QTP_MODE == QTP_GUI_FLOATING_ONLY || QTP_MODE == QTP_GUI_NEEDS_ACTIVE || QTP_MODE == QTP_GUI_THROWS;
    if (gui_mode && std::string_view(id) == clap::kExtGui) return &kGui;
    return nullptr;
  }

 private:
  // Kept by this class's own activate and deactivate, apart from the base's private flag of the
  // same name. create_gui reads it.
  bool active_ = false;

  static bool supported(const char* api, bool floating) {
    if (std::string_view(api) != clap::kWindowApiNative) return false;
    // The floating-only mode turns down embedded windows, while the other GUI modes accept both
    // kinds.
    return QTP_MODE == QTP_GUI_FLOATING_ONLY ? floating : true;
  }
  // A member function body sees the whole class; the table's lambdas below
  // are read while the class is still incomplete.
  static bool create_gui(const clap::Plugin* p, const char* api, bool floating) {
    if (QTP_MODE == QTP_GUI_THROWS) throw std::runtime_error("misbehaving plug-in: thrown from the GUI");
    if (QTP_MODE == QTP_GUI_NEEDS_ACTIVE && !self<Misbehaving>(p)->active_) return false;
    return supported(api, floating);
  }
  // The entries are positional, in the order of the GUI function table. A null entry has no
  // function behind it, so a caller has to test for null first.
  static constexpr clap::PluginGui kGui{
      [](const clap::Plugin*, const char* api, bool floating) { return supported(api, floating); },
      nullptr,
      [](const clap::Plugin* p, const char* api, bool floating) { return create_gui(p, api, floating); },
      [](const clap::Plugin*) {},
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      [](const clap::Plugin*, std::uint32_t, std::uint32_t) { return true; },
      [](const clap::Plugin*, const clap::Window*) { return true; },
      nullptr,
      nullptr,
      [](const clap::Plugin*) { return true; },
      [](const clap::Plugin*) { return true; }};

  static constexpr clap::PluginState kState{
      [](const clap::Plugin*, const clap::OutputStream* s) {
        // Seven bytes, without the terminator, reach the host's stream before the false, so the
        // host ends up holding data from a save that failed.
        s->write(s, "partial", 7);  // written, then the save fails
        return false;
      },
      [](const clap::Plugin*, const clap::InputStream*) { return false; }};
};

const char* const kFeatures[] = {"audio-effect", nullptr};

constexpr const char* plugin_id() {
  // The byte 0xFF cannot occur in valid UTF-8, so the id is a proper C string but not proper text.
  if (QTP_MODE == QTP_BAD_UTF8_ID) return "org.quorindel.test.bad\xff";
  if (QTP_MODE == QTP_NULL_ID) return nullptr;
  return "org.quorindel.test.misbehaving";
}

constexpr clap::PluginDescriptor kDescriptor{
    clap::kVersion, plugin_id(), "Misbehaving", "Quorindel Tests", "", "", "", "1.0.0", "", kFeatures};

constexpr clap::PluginFactory kFactory{
    [](const clap::PluginFactory*) -> std::uint32_t { return QTP_MODE == QTP_EMPTY_FACTORY ? 0 : 1; },
    [](const clap::PluginFactory*, std::uint32_t i) -> const clap::PluginDescriptor* {
      return i == 0 && QTP_MODE != QTP_EMPTY_FACTORY ? &kDescriptor : nullptr;
    },
    [](const clap::PluginFactory*, const clap::Host* host, const char*) -> const clap::Plugin* {
      // The returned table lives inside the new object, which the table's destroy function
      // deletes; the factory keeps no pointer to it. The requested id is not looked at.
      return (new Misbehaving(host, &kDescriptor))->plugin();
    }};

bool entry_init(const char*) {
  if (QTP_MODE == QTP_HANGS) {
    for (;;) ::sleep(1);
  }
  if (QTP_MODE == QTP_CHATTY_CRASH) {
    // Far more than a pipe holds: the parent must read while it waits.
    const std::string line(1023, 'x');
    // Each line is 1023 characters and a newline, so 200 of them make 204,800 bytes. If nobody
    // reads the pipe, a write blocks and the abort below is not reached.
    for (int i = 0; i < 200; ++i) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::abort();
  }
  return true;
}

}  // namespace
}  // namespace quorindel::testing::clap_plugins

QTP_EXPORT const quorindel::plugins::clap::PluginEntry clap_entry{
    quorindel::plugins::clap::kVersion, &quorindel::testing::clap_plugins::entry_init, [] {},
    [](const char* id) -> const void* {
      if (QTP_MODE == QTP_NO_FACTORY) return nullptr;
      return std::string_view(id) == quorindel::plugins::clap::kPluginFactoryId
                 ? &quorindel::testing::clap_plugins::kFactory
                 : nullptr;
    }};
