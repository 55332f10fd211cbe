// The emergency autosave on the way down: std::terminate and failures caught
// at thread boundaries write it; a lock held by the failing thread skips it
// without hanging.

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <thread>

#include "core/boundary_failure.hpp"
#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "project/project_reader.hpp"
#include "support/imgui_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/emergency_autosave.hpp"

namespace {

using namespace quorindel;
using ui::shell::EmergencyAutosave;

// Where the armed autosave goes. A death test on Windows runs the test again
// in a child process, whose own temporary folder the parent never sees: the
// parent names its folder in this variable and the child writes there.
constexpr const char* kParentFolderVariable = "QUORINDEL_EMERGENCY_TEST_FOLDER";

std::filesystem::path autosave_folder(std::optional<quorindel::testing::TempDir>& own) {
  if (auto parent = platform::env_var(kParentFolderVariable)) return platform::path_from_utf8(*parent);
  return own.emplace().path();
}

struct Armed {
  std::optional<quorindel::testing::TempDir> own;  // none in a death test's child
  ui::shell::SharedDocument document = std::make_shared<core::Guarded<model::SequencerState>>();
  std::filesystem::path file = autosave_folder(own) / "autosave.json";
  quorindel::testing::ScopedEnv named{kParentFolderVariable, file.parent_path()};
  Armed() {
    document->lock()->bpm = 171.0f;
    EmergencyAutosave& e = EmergencyAutosave::instance();
    e.attach(document);
    e.set_path(file);
    e.set_passphrase(std::nullopt);
    e.set_allowed(true);
  }
  ~Armed() {
    EmergencyAutosave::instance().detach();
    EmergencyAutosave::instance().set_allowed(false);
  }
};

void die_by_terminate() {
  ui::shell::install_emergency_autosave_hook();
  std::thread([] { throw std::runtime_error("scheduler exploded"); }).join();
}

TEST(EmergencyAutosaveDeathTest, TerminateWritesTheAutosaveThenReportsTheFailure) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
  Armed armed;
  EXPECT_DEATH(die_by_terminate(), "Emergency autosave written to .*autosave.json\n.*scheduler exploded");
  model::SequencerState read;
  ASSERT_TRUE(project::load_state_from_path(armed.file, read).ok());
  EXPECT_EQ(read.bpm, 171.0f);
}

TEST(EmergencyAutosaveDeathTest, TerminateWhileHoldingTheDocumentSkipsTheAutosave) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
  Armed armed;
  EXPECT_DEATH(
      {
        auto held = armed.document->lock();
        die_by_terminate();
      },
      "scheduler exploded");
  EXPECT_FALSE(std::filesystem::exists(armed.file));
}

TEST(EmergencyAutosave, BoundaryFailureWritesTheAutosaveAndCarriesOn) {
  Armed armed;
  core::set_boundary_failure_handler(ui::shell::emergency_boundary_failure);
  ::testing::internal::CaptureStderr();
  std::thread([] { core::report_boundary_failure("device callback", "bad buffer"); }).join();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  core::set_boundary_failure_handler(nullptr);
  EXPECT_EQ(printed.rfind("device callback failed: bad buffer\nEmergency autosave written to ", 0), 0u) << printed;
  EXPECT_TRUE(std::filesystem::exists(armed.file));
}

}  // namespace

namespace {

TEST(EmergencyAutosave, RealTimeFailureIsReportedByTheNextFrame) {
  Armed armed;
  core::set_boundary_failure_handler(ui::shell::emergency_boundary_failure);
  core::note_realtime_boundary_failure("device callback");
  core::note_realtime_boundary_failure("MIDI input");  // the first one waiting is kept
  EXPECT_FALSE(std::filesystem::exists(armed.file));
  ::testing::internal::CaptureStderr();
  EXPECT_STREQ(core::take_realtime_boundary_failure(), "device callback");
  EXPECT_EQ(core::take_realtime_boundary_failure(), nullptr);
  core::note_realtime_boundary_failure("device callback");
  {
    const quorindel::testing::ScopedDataHome data_home(armed.file.parent_path());
    quorindel::testing::ImGuiFixture ui;
    ui::shell::ZozedeRoredo app(std::make_shared<audio::SharedSampleLibrary>());
    ui.frame([&] { app.update({}); });
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  core::set_boundary_failure_handler(nullptr);
  EXPECT_NE(printed.find("device callback failed: "), std::string::npos) << printed;
  EXPECT_TRUE(std::filesystem::exists(armed.file));
}

}  // namespace
