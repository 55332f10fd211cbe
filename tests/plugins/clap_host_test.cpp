// The CLAP host against real .clap files built from our declarations
// (tests/plugins/clap): loading, the host the plug-ins see, processing,
// state, parameters and their 0..1 mapping, snapshots and the keepalive.

#include "plugins/clap_host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "clap_test_support.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/clap_state.hpp"
#include "plugins/descriptor_snapshot.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"
#include "test_report.hpp"

namespace quorindel::plugins {
namespace {

namespace tp = testing::clap_plugins;
using testing::clap_descriptor;
using testing::test_clap;

// A failed creation is recorded as a non-fatal failure and gives a null pointer, so a test needs
// its own ASSERT_TRUE before it dereferences the result. With no id the factory's first plug-in is
// created, which here is the gain plug-in.
std::shared_ptr<ClapInstance> make(std::string_view stem, std::optional<std::string> id = std::nullopt) {
  auto r = create_clap_instance(clap_descriptor(test_clap(stem), std::move(id)));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : nullptr;
}

const tp::ReportExtension& report_ext(const ClapInstance& inst) {
  const auto* ext = static_cast<const tp::ReportExtension*>(inst.extension(tp::kReportExtension));
  EXPECT_NE(ext, nullptr);
  return *ext;
}
// The reference is a live view into the plug-in, not a snapshot: tests take it once and then read
// fields that later activate and process calls have changed. It must not outlive the instance.
const tp::Report& report(const ClapInstance& inst) { return *report_ext(inst).report(&inst.plugin()); }
// An unknown id gives NaN, which equals nothing, so an EXPECT_EQ on it fails rather than matching
// by chance.
double plugin_value(const ClapInstance& inst, clap::Id id) { return report_ext(inst).value(&inst.plugin(), id); }

// Runs one 64-frame block with `level` on both inputs; returns output left[63]
// (the instrument starts a note at its event's time within the block). The
// port layout is a main-thread question: a block run on another thread takes
// the layout read before.
float run_block(ClapInstance& inst, float level, ClapInputEventList& in, const clap::EventTransport* transport = nullptr,
                std::int64_t steady = 0, const ClapPortLayout* layout = nullptr) {
  // With no layout given, this asks the instance for its ports, so a call from another thread has
  // to pass one in.
  ClapAudioBlock block(layout != nullptr ? *layout : inst.port_layout(), 64);
  // A plug-in without audio inputs, such as the notes plug-in, skips this loop.
  for (std::uint32_t c = 0; c < block.input_channels(); ++c) std::fill_n(block.input(c), 64, level);
  ClapOutputEventList out;
  inst.process(block.process_record(steady, 64, transport, in.events(), out.events()));
  // The last frame is read so that an event earlier in the block, such as a note at frame 10, has
  // already taken effect.
  return block.output(0)[63];
}

// Runs a block without events or transport at steady time 0. The plug-in still gets a real, empty
// input list rather than a null one.
float run_block(ClapInstance& inst, float level, const ClapPortLayout* layout = nullptr) {
  ClapInputEventList none(4, 256);
  return run_block(inst, level, none, nullptr, 0, layout);
}

TEST(ClapHost, HostIdentityExtensionsAndThreadsAsThePluginSeesThem) {
  auto inst = make("quorindel_test_plugins");
  ASSERT_TRUE(inst);
  EXPECT_EQ(inst->plugin_id(), tp::kGainId);   // no id in the descriptor: the factory's first
  const tp::Report& r = report(*inst);
  EXPECT_STREQ(r.host_name, "Quorindel");
  EXPECT_STREQ(r.host_vendor, "Quorindel");
  EXPECT_STREQ(r.host_version, "1.0");
  EXPECT_EQ(r.host_clap_version.major, 1u);
  EXPECT_EQ(r.host_clap_version.minor, 2u);
  EXPECT_EQ(r.host_clap_version.revision, 2u);
  // Ten extensions give (1 << 10) - 1 = 1023, that is bits 0 to 9 set. An entry added to
  // kHostExtensionIds needs kHostExtensionCount raised with it.
  EXPECT_EQ(r.host_extensions_found, (1u << tp::kHostExtensionCount) - 1) << "every listed host extension";
  EXPECT_FALSE(r.unknown_extension_answered);
  // Report starts with main_in_init false and audio_in_init true, the opposite of what is
  // expected, so a plug-in that recorded nothing would fail both checks.
  EXPECT_TRUE(r.main_in_init);
  EXPECT_FALSE(r.audio_in_init);

  // Activated at the engine's rate, processed on another thread.
  ASSERT_TRUE(inst->activate(44100.0, 64, 64).ok());
  EXPECT_EQ(r.sample_rate, 44100.0);
  EXPECT_EQ(r.min_frames, 64u);
  EXPECT_EQ(r.max_frames, 64u);
  EXPECT_EQ(inst->latency(), 3u);
  EXPECT_TRUE(inst->requests().latency_changed.load());
  {
    ClapAudioBlock block(inst->port_layout(), 64);
    ClapInputEventList in(4, 256);
    // The output list may be null here because the call is turned back before it reaches the
    // plug-in. The unchanged block count below confirms that.
    EXPECT_EQ(inst->process(block.process_record(0, 64, nullptr, in.events(), nullptr)), clap::kProcessError);
    EXPECT_EQ(r.blocks, 0u) << "not started: the plug-in is not called";
  }
  float out = 0.0f;
  // Read on the main thread and captured by reference below; the join keeps it alive for as long
  // as the audio thread uses it.
  const ClapPortLayout layout = inst->port_layout();
  std::thread audio([&] {
    // A fatal assertion leaves just the lambda, not the test. In that case out keeps its 0.0 and
    // the comparison after the join fails too.
    ASSERT_TRUE(inst->start_processing());
    out = run_block(*inst, 0.5f, &layout);
  });
  // The join must come before the reads of out and the report, because both are plain data written
  // by the other thread.
  audio.join();
  // The default gain of 1 and trim of 0 dB pass the 0.5 input through unchanged.
  EXPECT_EQ(out, 0.5f);
  EXPECT_TRUE(r.audio_in_start_processing);
  EXPECT_TRUE(r.audio_in_process);
  EXPECT_FALSE(r.main_in_process);
  EXPECT_EQ(r.last_inputs, 1u);
  EXPECT_EQ(r.last_outputs, 1u);
  EXPECT_EQ(r.blocks, 1u);
}

// The plug-in's calls are first recorded as requests, timers and descriptors on the instance. The
// callbacks they lead to are checked after run_main_thread_work, so the order of the two halves
// matters.
TEST(ClapHost, ThePluginCallsEveryHostExtensionAndTheMainThreadWorkRuns) {
  auto inst = make("quorindel_test_plugins");
  ASSERT_TRUE(inst);
  report_ext(*inst).exercise_host(&inst->plugin());
  const tp::Report& r = report(*inst);
  ASSERT_TRUE(r.exercised);
  // Masking with the two expected bits lets the host offer further dialects without failing the
  // test.
  EXPECT_EQ(r.note_dialects & (clap::kNoteDialectClap | clap::kNoteDialectMidi),
            clap::kNoteDialectClap | clap::kNoteDialectMidi);
  // This field starts true, so false shows that the plug-in stored the host's answer.
  EXPECT_FALSE(r.audio_ports_flag_supported);
  EXPECT_TRUE(r.timer_registered);
  EXPECT_TRUE(r.timer_unregistered);   // and a second unregister of the same id refused
#ifndef _WIN32  // descriptors are watched on Linux only
  EXPECT_TRUE(r.fd_registered);
  EXPECT_TRUE(r.fd_modified);
  EXPECT_TRUE(r.fd_unregistered);
#endif
  EXPECT_TRUE(r.gui_resize_accepted);

  auto& q = inst->requests();
  // The flags are checked together, so a failure tells that at least one is missing but not which.
  EXPECT_TRUE(q.callback && q.process && q.restart && q.params_flush && q.params_rescan && q.state_dirty &&
              q.gui_closed);
  // 320 sits in the upper 32 bits and 200 in the lower, and then one is added. With this packing
  // even a 0 by 0 size gives a non-zero value.
  EXPECT_EQ(q.gui_resize.load(), ((std::uint64_t{320} << 32) | 200) + 1);
  // One timer is still registered although another was unregistered during the exercise; it is the
  // one that has to fire below.
  ASSERT_EQ(inst->timers().size(), 1u);
#ifndef _WIN32
  ASSERT_EQ(inst->fds().size(), 1u);
  EXPECT_EQ(inst->fds()[0].flags, clap::kPosixFdRead | clap::kPosixFdError);
#endif

  // Gives the remaining timer time to come due. The sleep may last longer than asked, so the check
  // on timer_fired is a lower bound and not an exact count.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  inst->run_main_thread_work();
  EXPECT_EQ(r.main_thread_callbacks, 1u);
  EXPECT_GE(r.timer_fired, 1u);
#ifndef _WIN32
  EXPECT_EQ(r.fd_fired, 1u);   // one byte was waiting in the pipe
#endif
  inst->run_main_thread_work();
  EXPECT_EQ(r.main_thread_callbacks, 1u) << "a callback runs once per request";
}

TEST(ClapHost, ParameterValuesMapBetweenZeroToOneAndThePluginsRanges) {
  // The fields are id, minimum, maximum and the stepped flag, with a null pointer last. The last
  // two ranges are degenerate on purpose: one has no width and one has its ends swapped.
  const ClapParamRange gain{1, 0.0, 2.0, false, nullptr};
  const ClapParamRange trim{2, -24.0, 24.0, false, nullptr};
  const ClapParamRange mode{3, 0.0, 3.0, true, nullptr};
  const ClapParamRange empty{4, 5.0, 5.0, false, nullptr};
  const ClapParamRange reversed{5, 1.0, -1.0, false, nullptr};
  struct Case {
    const ClapParamRange* range;
    double normalized;
    double plain;
  };
  // Plain is minimum + normalized x width: for trim, -24 + 0.25 x 48 = -12. Input outside 0..1 is
  // clamped and NaN gives the minimum. A stepped range rounds, so mode at 0.5 goes from 1.5 to 2.
  // An empty range gives its one value, and a reversed range hands the input back unchanged.
  const Case cases[] = {{&gain, 0.25, 0.5}, {&trim, 0.25, -12.0}, {&trim, 1.7, 24.0}, {&trim, -0.2, -24.0},
                        {&trim, NAN, -24.0}, {&mode, 0.5, 2.0}, {&mode, 1.0 / 3.0, 1.0}, {&empty, 0.7, 5.0},
                        {&reversed, 0.4, 0.4}};
  for (const auto& c : cases) {
    EXPECT_EQ(clap_plain_value(*c.range, c.normalized), c.plain) << c.range->id << " " << c.normalized;
  }
  // The inverse mapping: (12 + 24) / 48 = 0.75.
  EXPECT_EQ(clap_normalized_value(trim, 12.0), 0.75);
  EXPECT_EQ(clap_normalized_value(trim, 99.0), 1.0);
  EXPECT_EQ(clap_normalized_value(gain, NAN), 0.0);
  // A range without width cannot be divided by, so its value maps to 0. The reversed range again
  // passes its value through, which keeps the two directions consistent.
  EXPECT_EQ(clap_normalized_value(empty, 5.0), 0.0);
  EXPECT_EQ(clap_normalized_value(reversed, 0.3), 0.3);
}

TEST(ClapHost, SavedParametersAndStateRestoreIntoANewInstanceInThePluginsOwnRanges) {
  auto a = make("quorindel_test_plugins");
  ASSERT_TRUE(a);
  // Saved values are normalized, so they should arrive as gain 0.25 x 2 = 0.5, trim -24 + 0.75 x
  // 48 = 12 and mode 0.5 x 3 = 1.5, rounded to 2.
  const std::vector<model::PluginParamSnapshot> saved = {
      {tp::kGainParam, "Gain", 0.25, std::nullopt}, {2, "Trim", 0.75, std::nullopt}, {3, "Mode", 0.5, std::nullopt},
      {777, "Unknown", 0.5, std::nullopt}};
  EXPECT_EQ(apply_clap_param_snapshots(*a, saved), 3u) << "an id the plug-in does not know is skipped";
  EXPECT_EQ(plugin_value(*a, tp::kGainParam), 0.5);
  EXPECT_EQ(plugin_value(*a, tp::kTrimParam), 12.0);
  EXPECT_EQ(plugin_value(*a, tp::kModeParam), 2.0);

  const auto state = save_clap_state(*a);
  // The test plug-in's own format gives exactly 44 bytes for its three parameters; a change to
  // that format or to the parameters must be matched here.
  ASSERT_EQ(state.size(), 8u + 3 * 12);
  auto b = make("quorindel_test_plugins");
  ASSERT_TRUE(b);
  ASSERT_TRUE(load_clap_state(*b, state).ok());
  // The new instance starts with trim at 0 dB, so 12 can have come from the loaded bytes alone.
  EXPECT_EQ(plugin_value(*b, tp::kTrimParam), 12.0);

  const auto snaps = clap_param_snapshots(*b);
  ASSERT_EQ(snaps.size(), 3u);
  // The value is normalized again, 0.5 / 2 = 0.25, and the display text shows the plain value. The
  // saved entries carried no text.
  EXPECT_EQ(snaps[0], (model::PluginParamSnapshot{1, "Gain", 0.25, "0.50"}));
  EXPECT_EQ(snaps[1], (model::PluginParamSnapshot{2, "Trim", 0.75, "12.00"}));
  // Mode was saved as 0.5 but comes back as 2/3: the plug-in holds the rounded step 2, and 2 / 3
  // is where that step lies in 0..1.
  EXPECT_EQ(snaps[2].normalized, 2.0 / 3.0);

  // A record's saved values go on top of its state.
  model::HostedPlugin record;
  // The state holds trim at 12 and the parameter asks for -24 + 0.25 x 48 = -12. The state has to
  // be loaded first, or it would overwrite the parameter. Gain is not listed and keeps the state's
  // 0.5.
  record.state = state;
  record.params = {{2, "Trim", 0.25, std::nullopt}};
  auto c = make("quorindel_test_plugins");
  ASSERT_TRUE(restore_clap_slot(*c, record).ok());
  EXPECT_EQ(plugin_value(*c, tp::kGainParam), 0.5) << "from the state";
  EXPECT_EQ(plugin_value(*c, tp::kTrimParam), -12.0) << "from the saved parameter";
  // Bytes the plug-in cannot read make the whole restore report failure, even though the saved
  // parameter is still valid.
  record.state = {1, 2, 3};
  EXPECT_FALSE(restore_clap_slot(*c, record).ok());

  // And the sound follows: 0.5 x 10^(12/20).
  ASSERT_TRUE(b->activate(48000.0, 64, 64).ok());
  ASSERT_TRUE(b->start_processing());
  // With an input of 1.0 this is about 1.99. It is measured on the instance that got its values
  // from the state, and compared with a small float tolerance because of the power function.
  EXPECT_FLOAT_EQ(run_block(*b, 1.0f), static_cast<float>(0.5 * std::pow(10.0, 12.0 / 20.0)));
}

TEST(ClapHost, StateEdgeCasesAndPluginsThatOfferNothing) {
  auto bare = make("quorindel_test_plugins", tp::kBareId);
  ASSERT_TRUE(bare);
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  EXPECT_TRUE(load_clap_state(*bare, {}).ok());
  // The same three bytes are an error for a plug-in that has a state extension and rejects them,
  // as shown further down.
  EXPECT_TRUE(load_clap_state(*bare, bytes).ok()) << "no state extension: nothing to restore";
  EXPECT_TRUE(save_clap_state(*bare).empty());
  EXPECT_TRUE(clap_param_snapshots(*bare).empty());
  EXPECT_EQ(apply_clap_param_snapshots(*bare, std::vector<model::PluginParamSnapshot>{{1, "x", 0.5, {}}}), 0u);
  // One input port with two channels, so run_block still has buffers to fill for this plug-in.
  EXPECT_EQ(bare->port_layout().inputs, std::vector<std::uint32_t>{2});
  EXPECT_EQ(bare->latency(), 0u);
  ASSERT_TRUE(bare->activate(48000.0, 64, 64).ok());
  ASSERT_TRUE(bare->start_processing());
  // The block runs but the 0.5 input is not copied to the output.
  EXPECT_EQ(run_block(*bare, 0.5f), 0.0f);

  auto refusing = make("quorindel_test_refuses_state");
  ASSERT_TRUE(refusing);
  EXPECT_TRUE(load_clap_state(*refusing, {}).ok()) << "empty bytes never reach the plug-in";
  const auto loaded = load_clap_state(*refusing, bytes);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "CLAP state load failed (plugin refused the saved state)");
  EXPECT_TRUE(save_clap_state(*refusing).empty()) << "bytes of a failed save are dropped";

  auto gain = make("quorindel_test_plugins");
  const auto bad = load_clap_state(*gain, bytes);   // not its format
  EXPECT_FALSE(bad.ok());
}

TEST(ClapHost, SnapshotsStopAtSixtyFourAndSkipUnreadableValues) {
  auto inst = make("quorindel_test_plugins", tp::kManyParamsId);
  ASSERT_TRUE(inst);
  const auto snaps = clap_param_snapshots(*inst);
  // The limit counts infos read, not snapshots kept: ids 1000 to 1063 are read, 1005 drops out,
  // and 1064 is not fetched to fill the gap.
  ASSERT_EQ(snaps.size(), 63u) << "64 infos read, the value of 1005 missing";
  EXPECT_EQ(snaps.front().id, 1000u);
  EXPECT_EQ(snaps.back().id, 1063u);
  EXPECT_TRUE(std::none_of(snaps.begin(), snaps.end(), [](const auto& s) { return s.id == 1005; }));
  // An unreadable name costs just the name; the parameter keeps its place, value and text.
  EXPECT_EQ(snaps[1].name, "") << "a name that is not UTF-8";
  EXPECT_EQ(snaps[1].normalized, 0.1);
  EXPECT_EQ(snaps[1].display, "1 units");
  EXPECT_EQ(snaps[2].name, "P2");
  EXPECT_EQ(snaps[2].display, std::nullopt) << "the plug-in gave no text";
  // The ranges are not cut off at 64, so a parameter beyond the snapshot limit, such as 1099, can
  // still be looked up and mapped.
  EXPECT_EQ(inst->param_ranges().size(), 100u);
  ASSERT_NE(inst->find_param_range(1099), nullptr);
  EXPECT_EQ(inst->find_param_range(1099)->max_value, 10.0);
  EXPECT_EQ(inst->find_param_range(1100), nullptr);
}

TEST(ClapHost, CreationFailuresSayWhatWentWrong) {
  testing::TempDir dir;
  const auto not_a_library = dir.write("Broken.clap", "not a shared library");
  struct Case {
    std::filesystem::path path;
    std::optional<std::string> id;
    std::string error;   // exact, or a prefix when it ends in "..."
  };
  // The id with a NUL is built with an explicit length of 3, since a plain literal would end at
  // the NUL and become "a".
  const Case cases[] = {
      {test_clap("quorindel_test_no_factory"), {}, "CLAP entry has no plugin factory"},
      {test_clap("quorindel_test_empty_factory"), {}, "CLAP factory has no plugins"},
      {test_clap("quorindel_test_null_id"), {}, "CLAP plugin missing id"},
      {test_clap("quorindel_test_bad_utf8_id"), {}, "CLAP plugin id is not valid UTF-8 (invalid byte at index 22)"},
      {test_clap("quorindel_test_plugins"), "org.nope", "CLAP factory could not create plugin org.nope"},
      {test_clap("quorindel_test_plugins"), std::string("a\0b", 3), "CLAP plugin id contains a NUL byte"},
      {not_a_library, {}, "Failed to open CLAP library " + not_a_library.string() + ": ..."},
      {dir / "Missing.clap", {}, "Failed to open CLAP library " + (dir / "Missing.clap").string() + ": ..."},
  };
  for (const auto& c : cases) {
    auto r = create_clap_instance(clap_descriptor(c.path, c.id));
    ASSERT_FALSE(r.ok()) << c.path;
    // The text after the path comes from the system's library loader and differs between
    // platforms, so the three dots are cut off and the rest is compared as a prefix.
    if (c.error.ends_with("...")) {
      EXPECT_THAT(r.error(), ::testing::StartsWith(c.error.substr(0, c.error.size() - 3)));
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // Kept apart from the table because creation succeeds here and the failure appears at
  // activation, with the rate and frame range in the message.
  auto refused = make("quorindel_test_refuses_activate");
  ASSERT_TRUE(refused);
  const auto active = refused->activate(48000.0, 64, 64);
  ASSERT_FALSE(active.ok());
  EXPECT_EQ(active.error(), "CLAP plugin org.quorindel.test.misbehaving failed to activate at 48000 Hz (64..64 frames)");
}

TEST(ClapHost, InstancesOfOneFileShareOneInitialisedLibrary) {
  if (const char* why = testing::no_symbolic_links()) GTEST_SKIP() << why;
  // The test file's entry refuses a second init while it is loaded.
  auto a = make("quorindel_test_plugins");
  auto b = make("quorindel_test_plugins", tp::kNotesId);
  testing::TempDir dir;
  // The link gives the same file a second path. A cache that compared path text would load it
  // again, and the entry would refuse the second init.
  std::filesystem::create_symlink(test_clap("quorindel_test_plugins"), dir / "Linked.clap");
  auto linked = create_clap_instance(clap_descriptor(dir / "Linked.clap"));
  ASSERT_TRUE(a && b && linked.ok());
  EXPECT_EQ(&a->library(), &b->library());
  EXPECT_EQ(&a->library(), &(*linked)->library()) << "the same file under another path";
  // Assigning a failure drops the instance the result held, while the two other holders keep the
  // library usable.
  linked = core::Failure{"released"};
  EXPECT_EQ(b->plugin_id(), tp::kNotesId);
  // With the link's instance already gone, these two are the last holders. If one stayed alive,
  // the next creation would share the loaded library and would not test a fresh init.
  a.reset();
  b.reset();
  auto c = make("quorindel_test_plugins");   // loaded and initialised again
  EXPECT_TRUE(c);
}

TEST(ClapHost, LogLinesNameTheSeverityAndFlagMisbehaviour) {
  EXPECT_EQ(clap_log_text(clap::kLogWarning, "careful"), "[CLAP plugin WARN] careful\n");
  EXPECT_EQ(clap_log_text(clap::kLogPluginMisbehaving, "x"), "[CLAP plugin PLUGIN_MISBEHAVING] x\n");
  EXPECT_EQ(clap_log_text(clap::kLogDebug, nullptr), "[CLAP plugin DEBUG] \n");
  // An unknown level still prints the message, as a warning, and adds a second line that names the
  // level.
  EXPECT_EQ(clap_log_text(9, "odd"),
            "[CLAP plugin WARN] odd\n[CLAP plugin PLUGIN_MISBEHAVING] Plugin logged with unknown log level: 9\n");
  // A lone 0xE9 is not valid UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD, and a second
  // line reports it.
  EXPECT_EQ(clap_log_text(clap::kLogError, "caf\xE9"),
            "[CLAP plugin ERROR] caf\xEF\xBF\xBD\n[CLAP plugin PLUGIN_MISBEHAVING] Plugin logged invalid UTF-8 "
            "data. Some characters may be invalid.\n");

  auto inst = make("quorindel_test_plugins");
  ASSERT_TRUE(inst);
  ::testing::internal::CaptureStderr();
  // The percent sequences must come out unchanged: the text is data, and used as a printf format
  // it would read arguments that were not passed.
  report_ext(*inst).log(&inst->plugin(), clap::kLogInfo, "hello %s %n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[CLAP plugin INFO] hello %s %n\n");
}

TEST(ClapHost, NotesArriveSortedByTimeWithTheirBytesAndTheTransport) {
  auto inst = make("quorindel_test_plugins", tp::kNotesId);
  ASSERT_TRUE(inst);
  EXPECT_TRUE(inst->port_layout().inputs.empty());
  ASSERT_TRUE(inst->activate(48000.0, 64, 64).ok());
  ASSERT_TRUE(inst->start_processing());

  ClapInputEventList in(8, 1024);
  clap::EventNote on{};
  // The size covers the whole event struct and not just the header; the second field is the frame
  // within the block.
  on.header = {sizeof on, 10, clap::kCoreEventSpaceId, clap::kEventNoteOn, 0};
  on.note_id = 7;
  on.port_index = 0;
  on.channel = 3;
  on.key = 60;
  on.velocity = 100.0 / 127.0;
  clap::EventMidi bend{};
  bend.header = {sizeof bend, 10, clap::kCoreEventSpaceId, clap::kEventMidi, 0};
  // Pitch bend on zero-based channel 3. The data bytes 0x00 and 0x40 form 0x40 x 128 = 8192, the
  // centre position.
  bend.data[0] = 0xE3;
  bend.data[1] = 0x00;
  bend.data[2] = 0x40;
  const std::vector<std::uint8_t> sysex = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0xF7};
  ASSERT_TRUE(in.push(on.header));
  ASSERT_TRUE(in.push(bend.header));     // same time: stays after the note-on
  // Pushed last but due first, at frame 5, so the sort has to move it ahead of the two events at
  // frame 10.
  ASSERT_TRUE(in.push_sysex(5, 0, sysex));
  in.sort_by_time();

  const auto transport = [] {
    clap::EventTransport t{};
    t.header = {sizeof t, 0, clap::kCoreEventSpaceId, clap::kEventTransport, 0};
    t.tempo = 90.0;
    return t;
  }();
  // The input level is 0 and there are no input channels, so the 0.25 comes from the held note
  // alone.
  EXPECT_EQ(run_block(*inst, 0.0f, in, &transport, 128), 0.25f) << "one note held";
  const tp::Report& r = report(*inst);
  ASSERT_EQ(r.seen_count, 3u);
  EXPECT_EQ(r.seen[0].type, clap::kEventMidiSysex);
  EXPECT_EQ(r.seen[0].time, 5u);
  EXPECT_EQ(r.seen[0].sysex_size, sysex.size());
  // The message's 7 bytes fit into the 16 that SeenEvent keeps, so the whole message can be
  // compared.
  EXPECT_TRUE(std::equal(sysex.begin(), sysex.end(), r.seen[0].sysex));
  EXPECT_EQ(r.seen[1].type, clap::kEventNoteOn);
  EXPECT_EQ(r.seen[1].note_id, 7);
  EXPECT_EQ(r.seen[1].channel, 3);
  EXPECT_EQ(r.seen[1].key, 60);
  EXPECT_EQ(r.seen[1].value, 100.0 / 127.0);
  EXPECT_EQ(r.seen[2].type, clap::kEventMidi);
  EXPECT_EQ(r.seen[2].midi[0], 0xE3);
  EXPECT_TRUE(r.last_had_transport);
  EXPECT_EQ(r.last_tempo, 90.0);
  EXPECT_EQ(r.last_steady_time, 128);
}

TEST(ClapEventLists, FixedCapacityRefusesInsteadOfGrowing) {
  // There is ample byte space here, so the two slots run out first. The list called small is the
  // other way round: eight slots but 64 bytes, too few for a 100-byte SysEx.
  ClapInputEventList in(2, 1024);
  clap::EventParamValue e{};
  e.header = {sizeof e, 0, clap::kCoreEventSpaceId, clap::kEventParamValue, 0};
  EXPECT_TRUE(in.push(e.header));
  EXPECT_TRUE(in.push(e.header));
  EXPECT_FALSE(in.push(e.header)) << "event slots full";
  in.clear();
  EXPECT_EQ(in.size(), 0u);
  ClapInputEventList small(8, 64);
  EXPECT_TRUE(small.push(e.header));
  EXPECT_FALSE(small.push_sysex(0, 0, std::vector<std::uint8_t>(100, 0xF0))) << "bytes full";
  clap::EventHeader tiny{8, 0, 0, 0, 0};
  EXPECT_FALSE(small.push(tiny)) << "smaller than a header";

  ClapOutputEventList out(1, 256);
  // Called through the function pointer, as a plug-in would do it. The false result is how a
  // plug-in learns that its event was not taken.
  EXPECT_TRUE(out.events()->try_push(out.events(), &e.header));
  EXPECT_FALSE(out.events()->try_push(out.events(), &e.header));
  EXPECT_EQ(out.size(), 1u);
}

TEST(ClapKeepalive, TearsDownOnlyTheLastHolderOfAnActiveInstance) {
  auto inst = make("quorindel_test_plugins");
  ASSERT_TRUE(inst);
  // The keepalive holds a second reference. Teardown needs both an active instance and no other
  // holder, and the calls below meet these conditions one at a time.
  ClapInstanceKeepalive keep(inst);
  EXPECT_FALSE(keep.teardown()) << "not activated";
  ASSERT_TRUE(inst->activate(48000.0, 64, 64).ok());
  ASSERT_TRUE(inst->start_processing());
  EXPECT_FALSE(keep.teardown()) << "still held by the adapter";
  // A refused teardown must leave the instance running for the holder that still uses it.
  EXPECT_TRUE(inst->is_processing());
  inst.reset();
  EXPECT_TRUE(keep.teardown());
  // Teardown stops and deactivates the instance but does not drop it; the keepalive still refers
  // to it until release.
  EXPECT_FALSE(keep.instance()->is_processing());
  EXPECT_FALSE(keep.instance()->is_active());
  keep.release();
  EXPECT_FALSE(keep);
}

TEST(DescriptorSnapshot, ReadsStateAndParametersOrKeepsTheGivenState) {
  auto source = make("quorindel_test_plugins");
  ASSERT_TRUE(source);
  // Trim at 1.0 is 24 dB, away from its default of 0 dB, so the snapshots below show that the
  // state was really loaded.
  apply_clap_param_snapshots(*source, std::vector<model::PluginParamSnapshot>{{2, "Trim", 1.0, {}}});
  const auto state = save_clap_state(*source);
  source.reset();

  // A "CLAP" tag makes a CLAP load whatever the file is called.
  testing::TempDir dir;
  const auto renamed = dir / "Gain.vst3";
  std::filesystem::copy_file(test_clap("quorindel_test_plugins"), renamed);
  for (const auto& path : {test_clap("quorindel_test_plugins"), renamed}) {
    const auto [bytes, params] = snapshot_params_for_descriptor(clap_descriptor(path), state, false);
    EXPECT_EQ(bytes, state);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[1].normalized, 1.0);
    EXPECT_EQ(params[1].display, "24.00");
  }

  auto failing = clap_descriptor(test_clap("quorindel_test_refuses_state"));
  // When loading fails, the caller gets these bytes back unchanged with no parameters, so the
  // saved state is not lost; the reason goes to stderr.
  const std::vector<std::uint8_t> given = {9, 9};
  ::testing::internal::CaptureStderr();
  const auto [bytes, params] = snapshot_params_for_descriptor(failing, given, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[plugin] Unknown - quorindel_test_refuses_state (" + failing.path +
                ") \u2014 param snapshot: CLAP state load failed (plugin refused the saved state)\n");
  EXPECT_EQ(bytes, given);
  EXPECT_TRUE(params.empty());
}

}  // namespace
}  // namespace quorindel::plugins
