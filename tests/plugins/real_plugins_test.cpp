// The host against real third-party plug-ins (../shared/plugins beside the
// project: the VST3 SDK's samples, the mda collection, a CLAP synth), which
// share none of our declarations. Every test skips, saying why, when that
// folder is absent.
//
// Index: [SECTION] fixtures and measurements, scan, loading every class,
// effects (gain, delay, side-chain, host checker), instruments (pitch),
// state round trips.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <vector>

#include "audio/mixer.hpp"
#include "clap_test_support.hpp"
#include "plugins/catalogue.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/clap_state.hpp"
#include "plugins/descriptor_snapshot.hpp"
#include "plugins/effect_adapters.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/instrument_sources.hpp"
#include "plugins/plugin_describe.hpp"
#include "plugins/plugin_scan.hpp"
#include "plugins/vst3_effect.hpp"
#include "support/links.hpp"
#include "support/pitch.hpp"
#include "support/shared_plugins.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::plugins {
namespace {

namespace fs = std::filesystem;
using dsp::StereoFrame;

// [SECTION] fixtures and measurements ---------------------------------------------------

using ::quorindel::testing::shared_plugins;

// canonical resolves links and throws when the bundle is absent, so a missing file ends the test
// with an exception. The ids built from this path are compared as strings with the scan's, so both
// must spell the path the same way.
std::string vst3_path(std::string_view stem) {
  return fs::canonical(shared_plugins() / "vst3" / (std::string(stem) + ".vst3")).string();
}
std::string clap_path() { return fs::canonical(shared_plugins() / "clap" / "clap-saw-demo.clap").string(); }

constexpr std::string_view kAGain = "84E8DE5F92554F5396FAE4133C935A18";
constexpr std::string_view kAGainSideChain = "41347FD6FED64094AFBB12B7DBA1D441";
constexpr std::string_view kADelay = "0CDBB66985D548A9BFD8371909D24BB3";
constexpr std::string_view kEPiano = "5653544D4441656D646120657069616E";
constexpr std::string_view kHostChecker = "23FC190E02DD4499A8D2230E50617DA3";
constexpr std::string_view kUtf16Name = "04F0CA5C1A1650F69F2EE4F3C216D8B5";
constexpr std::string_view kSawId = "org.surge-synth-team.clap-saw-demo";
// A parameter id of the saw synth. The pitch tests set it to 0.0, a single voice, because several
// voices at once would blur the measured pitch.
constexpr std::uint32_t kSawUnison = 1378;

// The catalogue entry of one class or plug-in, as the scan makes it.
model::PluginDescriptor entry(const std::string& path, std::string_view cls, bool clap = false) {
  // Builds an entry by hand, so a test can load one class without a scan. For a CLAP file cls is
  // the plug-in id, which goes into the entry's id and is stored on its own as well.
  model::PluginDescriptor d = scanned_descriptor(plugin_entry_id(path, cls), "entry", clap);
  d.path = path;
  if (clap) d.clap_plugin_id = std::string(cls);
  return d;
}

// A record with neither parameters nor state, so what loads from it starts at the plug-in's own
// defaults. Tests add only what they want restored.
model::HostedPlugin record_of(const model::PluginDescriptor& d) {
  model::HostedPlugin r;
  r.descriptor_id = d.id;
  return r;
}

using testing::pitch_hz;

// 100 cents are one semitone: 466.1638 Hz against 440 gives 1200 * log2(1.05946) = 100. The tests'
// limit of 5 cents is about 1.3 Hz at 440.
double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// [SECTION] scan ------------------------------------------------------------------------

TEST(RealPlugins, TheScanListsEveryClassWithItsOwnNameVendorAndRole) {
  REQUIRE_SHARED_PLUGINS();
  model::PluginManagerState state;
  const fs::path roots[] = {shared_plugins()};
  testing::TempDir exe_dir;
  rescan_catalogue(state, roots, exe_dir.path(), testing::real_probe());
  const auto find = [&](const std::string& id) { return find_descriptor(state.descriptors, id); };

  struct Expected {
    std::string id;
    std::string name;
    std::string vendor;  // empty: any, but not the scan's "Unknown"
    model::PluginCategory role;
  };
  const std::string mda = vst3_path("mda-vst3");
  const Expected cases[] = {
      {plugin_entry_id(vst3_path("again"), kAGain), "AGain VST3", "", model::PluginCategory::Effect},
      {plugin_entry_id(vst3_path("again"), kAGainSideChain), "AGain SideChain VST3", "", model::PluginCategory::Effect},
      {plugin_entry_id(vst3_path("adelay"), kADelay), "ADelay", "", model::PluginCategory::Effect},
      {plugin_entry_id(vst3_path("note-expression-synth"), "41466D9BB0654576B641098F686371B3"),
       "Note Expression Synth With UI", "", model::PluginCategory::Instrument},
      {plugin_entry_id(vst3_path("note-expression-synth"), "6EE65CD1B83A4AF480AA7929AEA6B8A0"),
       "Note Expression Synth", "", model::PluginCategory::Instrument},
      {plugin_entry_id(mda, kEPiano), "mda EPiano", "mda", model::PluginCategory::Instrument},
      {plugin_entry_id(mda, "5653544D44416A6D6461206A78313000"), "mda JX10", "mda", model::PluginCategory::Instrument},
      {plugin_entry_id(mda, "5653546D6461796D64612064656C6179"), "mda Delay", "mda", model::PluginCategory::Effect},
      // Its sub-categories are "Fx|Instrument": an instrument first.
      {plugin_entry_id(vst3_path("host-checker"), kHostChecker), "VST3 Host Checker", "",
       model::PluginCategory::Instrument},
      {plugin_entry_id(vst3_path("utf16-name"), kUtf16Name), "UTF16Name öüäéèê-やあ-مرحبًا", "",
       model::PluginCategory::Effect},
      {plugin_entry_id(clap_path(), kSawId), "Clap Saw Demo Synth", "Surge Synth Team",
       model::PluginCategory::Instrument},
  };
  for (const Expected& e : cases) {
    const model::PluginDescriptor* d = find(e.id);
    ASSERT_NE(d, nullptr) << e.id;
    EXPECT_EQ(d->name, e.name) << e.id;
    if (e.vendor.empty()) {
      EXPECT_FALSE(d->vendor.empty()) << e.id;
      EXPECT_NE(d->vendor, "Unknown") << e.id;
    } else {
      EXPECT_EQ(d->vendor, e.vendor) << e.id;
    }
    EXPECT_EQ(d->category, e.role) << e.id;
  }
  EXPECT_EQ(find(plugin_entry_id(clap_path(), kSawId))->clap_plugin_id, std::string(kSawId));
  // At least the 33 processors it is known for (this build lists a 34th, "mda SpecMeter").
  EXPECT_GE(std::count_if(state.descriptors.begin(), state.descriptors.end(),
                          [&](const model::PluginDescriptor& d) { return d.path == mda; }),
            33);
  // An id without a class still means the file's first class.
  const model::PluginDescriptor* first = find(mda);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "mda Ambience");
  // The cache keeps the entries as they are.
  const auto cached = load_cache(exe_dir.path() / kPluginCacheFileName);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(*cached, state.descriptors);
}

TEST(RealPlugins, TheDefaultUserFoldersAreSearchedNotListed) {
  REQUIRE_SHARED_PLUGINS();
  if (const char* why = testing::no_symbolic_links()) GTEST_SKIP() << why;
  // A musician's home: ~/.vst3 and ~/.clap hold the plug-ins.
  testing::TempDir home;
  fs::create_directory_symlink(shared_plugins() / "vst3", home / ".vst3");
  fs::create_directory_symlink(shared_plugins() / "clap", home / ".clap");
  // Both variables must be set before default_plugin_paths reads them below. HOME leads to the two
  // links, and without CLAP_PATH no folder from the machine's own setup joins the search.
  const testing::ScopedEnv home_env("HOME", home.path());
  const testing::ScopedEnv clap_env("CLAP_PATH", nullptr);
  model::PluginManagerState state;
  testing::TempDir exe_dir;
  rescan_catalogue(state, default_plugin_paths(), exe_dir.path(), testing::real_probe());

  // What each file lists when described on its own.
  std::vector<std::string> expected;
  for (const auto& folder : {"vst3", "clap"}) {
    for (const auto& file : fs::directory_iterator(shared_plugins() / folder)) {
      // Ids contain the path. The scan reaches these files through the links in home but lists
      // them under their real path, so the expected ids are made from the real path too.
      const auto described = describe_plugin_in_subprocess(fs::canonical(file.path()).string(), testing::real_probe());
      ASSERT_TRUE(described.ok()) << file.path() << ": " << described.error();
      for (const model::PluginDescriptor& d : *described) expected.push_back(d.id);
    }
  }
  // directory_iterator promises no order, so both lists are sorted before they are compared.
  // Duplicates stay in, so a file listed twice makes the lists differ.
  std::sort(expected.begin(), expected.end());
  const std::string shared = fs::canonical(shared_plugins()).string();
  std::vector<std::string> listed;
  for (const model::PluginDescriptor& d : state.descriptors) {
    // A link taken for a plug-in bundle, instead of a folder to search, would be listed under the
    // link's own name.
    EXPECT_NE(d.name, ".vst3");
    EXPECT_NE(d.name, ".clap");
    // The default folders may include system-wide ones, so plug-ins installed on the machine can
    // be in the catalogue too; only those from the shared folder are compared.
    if (d.path.starts_with(shared)) listed.push_back(d.id);
  }
  std::sort(listed.begin(), listed.end());  // the catalogue keeps each file's classes in factory order
  EXPECT_EQ(listed, expected);
}

// [SECTION] loading every class ---------------------------------------------------------

TEST(RealPlugins, EveryClassOfTheMultiClassBundlesLoadsAndProcesses) {
  REQUIRE_SHARED_PLUGINS();
  for (const std::string_view stem : {"mda-vst3", "again", "note-expression-synth"}) {
    const std::string path = vst3_path(stem);
    auto described = describe_plugin_file(path);
    ASSERT_TRUE(described.ok()) << described.error();
    for (const model::PluginDescriptor& d : *described) {
      const bool instrument = d.category == model::PluginCategory::Instrument;
      // An instrument is asked for with 0 input channels, an effect with 2. The class id selects
      // one class of the bundle, and the name check below shows that it was this one and not
      // simply the first.
      auto plugin = load_vst3_plugin_with_layout(d.path, 48000.0, instrument ? 0 : 2, vst3_class_of(d));
      ASSERT_TRUE(plugin.ok()) << d.name << ": " << plugin.error();
      EXPECT_EQ((*plugin)->class_name(), d.name);
      EXPECT_GE((*plugin)->output_channels(), 1) << d.name;
      EXPECT_TRUE(process_silent_block(**plugin).ok()) << d.name;
    }
  }
}

TEST(RealPlugins, TheUtf16NamedClassLoads) {
  REQUIRE_SHARED_PLUGINS();
  const model::PluginDescriptor d = entry(vst3_path("utf16-name"), kUtf16Name);
  auto plugin = load_vst3_plugin_with_layout(d.path, 48000.0, 2, vst3_class_of(d));
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  EXPECT_EQ((*plugin)->class_name(), "UTF16Name öüäéèê-やあ-مرحبًا");
  EXPECT_TRUE(process_silent_block(**plugin).ok());
  // The probe child loads it as well.
  EXPECT_TRUE(probe_plugin_in_subprocess(d, testing::real_probe()).ok());
}

// [SECTION] effects ---------------------------------------------------------------------

struct EffectRun {
  std::unique_ptr<Vst3BlockEffect> fx;
  // Each run has its own registry, so a value set in one never reaches another. The key names the
  // slot both for the load and for later set_parameter calls, which must use the same one.
  SharedPluginControlRegistry registry = PluginControlRegistry::create();
  PluginSlotKey key{PluginRackTarget::Master{}, 0};
};

EffectRun load_effect(const model::PluginDescriptor& d, const model::HostedPlugin& record, double rate) {
  EffectRun run;
  auto loaded = load_vst3_effect(d.path, record, run.key, *run.registry, rate, nullptr, vst3_class_of(d));
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A failed load is
  // recorded and fx stays empty, so a caller has to check it before processing.
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  if (loaded.ok()) run.fx = std::make_unique<Vst3BlockEffect>(std::move(loaded).value());
  return run;
}

TEST(RealPlugins, AGainIsUnityThenAQuarterThroughTheParameterPathAndItsControllerAgrees) {
  REQUIRE_SHARED_PLUGINS();
  const model::PluginDescriptor d = entry(vst3_path("again"), kAGain);
  EffectRun run = load_effect(d, record_of(d), 48000.0);
  ASSERT_TRUE(run.fx);
  // Feeds a steady signal frame by frame and returns the left channel's peak. The adapter answers
  // 63 frames late, so the first output after the start or after a change still holds silence or
  // the old gain. That is why two blocks are run and thrown away before each measured pair.
  const auto block_peak = [&](int blocks) {
    float peak = 0.0f;
    for (int i = 0; i < 64 * blocks; ++i) peak = std::max(peak, std::abs(run.fx->process({0.5f, -0.5f}, {}).left));
    return peak;
  };
  (void)block_peak(2);
  EXPECT_FLOAT_EQ(block_peak(2), 0.5f);  // the processor starts at 1.0
  // Parameter 0 is the gain in normalised form: 0.5 in times 0.25 gives the 0.125 expected below.
  run.registry->set_parameter(run.key, 0, 0.25);
  (void)block_peak(2);
  EXPECT_FLOAT_EQ(block_peak(2), 0.125f);
  // The running instance's controller hears the program's change once the UI
  // frame drains the registry's controller ring.
  run.registry->apply_controller_updates();
  // The controller is a separate part of a VST3 plug-in, so the right output level alone does not
  // prove that it knows the new value.
  EXPECT_DOUBLE_EQ(run.fx->runner().plugin().controller()->get_param_normalized(0), 0.25);
}

TEST(RealPlugins, ADelayMovesAnImpulseByItsTimeAtTheStreamRate) {
  REQUIRE_SHARED_PLUGINS();
  const model::PluginDescriptor d = entry(vst3_path("adelay"), kADelay);
  // The normalised value 0.01 comes out as 0.01 s: 480 frames at 48000 Hz and 441 at 44100. A
  // plug-in set up with the wrong rate would miss one of the two counts.
  for (const auto& [rate, expected] : {std::pair{48000.0, 480}, std::pair{44100.0, 441}}) {
    model::HostedPlugin record = record_of(d);
    record.params.push_back(model::PluginParamSnapshot{100, "Delay", 0.01, std::nullopt});
    EffectRun run = load_effect(d, record, rate);
    ASSERT_TRUE(run.fx);
    int heard = -1;
    // The impulse goes in at frame 0 and the loop ends at the first loud output. 1280 frames are
    // ample for 63 + 480 = 543 and 63 + 441 = 504; heard stays -1 if nothing comes out.
    for (int i = 0; i < 64 * 20 && heard < 0; ++i) {
      const StereoFrame out = run.fx->process(i == 0 ? StereoFrame{1.0f, 1.0f} : StereoFrame{}, {});
      if (std::abs(out.left) > 0.5f) heard = i;
    }
    // The adapter's own 63 frames, then the plug-in's delay.
    EXPECT_EQ(heard, static_cast<int>(kPluginEffectLatency) + expected) << rate;
  }
}

TEST(RealPlugins, ADelayReportsNoTailYetItsEchoRingsOutInTheMixer) {
  REQUIRE_SHARED_PLUGINS();
  const model::PluginDescriptor d = entry(vst3_path("adelay"), kADelay);
  model::HostedPlugin record = record_of(d);
  record.params.push_back(model::PluginParamSnapshot{100, "Delay", 0.5, std::nullopt});
  EffectRun run = load_effect(d, record, 48000.0);
  ASSERT_TRUE(run.fx);
  // A VST3 processor's 0 is what it answers by default: the tail is unknown
  // and its rack gets the 2 s a plug-in is given.
  EXPECT_EQ(run.fx->tail(), PluginTail::unknown());
  audio::Mixer mixer(48000);
  std::vector<dsp::EffectPtr> inserts;
  inserts.push_back(std::move(run.fx));
  // Rack 1 is the one the voice is routed to below; on another route the burst would not pass
  // through the delay.
  mixer.set_instrument_plugin_processors(1, std::move(inserts));
  EXPECT_EQ(mixer.instrument_rack(1).tail_frames(), audio::kPluginInsertTailFrames);

  // 64 frames of 0.5 end long before the echo 0.5 s later: the rack keeps
  // running on silence and plays it.
  const std::vector<model::Sample> lib{model::Sample::from_mono("burst", std::vector<float>(64, 0.5f), 48000)};
  mixer.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, audio::VoiceRoute::Instrument{1});
  // Interleaved stereo, hence 2 * 26000 floats for 26000 frames. The echo is due from frame 24000
  // + 63 = 24063 and lasts 64 frames, to 24126, so it fits. The loop below reads only that window,
  // which a late part of the dry burst cannot reach.
  std::vector<float> out(2 * 26000);
  mixer.process_block(lib, out);
  float echo = 0.0f;
  for (std::size_t f = 24000 + 63; f < 24000 + 63 + 64; ++f) echo = std::max(echo, std::abs(out[2 * f]));
  EXPECT_GT(echo, 0.1f);
}

TEST(RealPlugins, TheHostCheckerProcessesWithAllItsBusesAndUnloads) {
  REQUIRE_SHARED_PLUGINS();
  const model::PluginDescriptor d = entry(vst3_path("host-checker"), kHostChecker);
  {
    // The inner block destroys the instance before the child process loads the class, so unloading
    // is part of what the test runs.
    EffectRun run = load_effect(d, record_of(d), 48000.0);
    ASSERT_TRUE(run.fx);
    const Vst3BusLayout& layout = run.fx->runner().plugin().layout();
    EXPECT_EQ(layout.inputs.size(), 11u);
    EXPECT_EQ(layout.outputs.size(), 1u);
    // Both frames carry signal here, where the other effect tests pass {} as the second. The
    // output is ignored; what counts is getting through eight blocks with this bus layout.
    for (int i = 0; i < 64 * 8; ++i) (void)run.fx->process({0.1f, 0.1f}, StereoFrame{0.2f, 0.2f});
  }
  EXPECT_TRUE(probe_plugin_in_subprocess(d, testing::real_probe()).ok());
}

// [SECTION] instruments -----------------------------------------------------------------

std::vector<float> play_note_69(PluginInstrumentSource& source, int frames) {
  // The note must be triggered before the first frame is pulled. No note-off is sent, so it is
  // held for the whole render, and later next_sample calls on the same source go on with it.
  PluginInstrumentMidiBundle on;
  on.key = 69;
  on.velocity = 100;
  source.trigger_note(on);  // at offset 0 of the next block
  std::vector<float> left;
  left.reserve(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) left.push_back(source.next_sample().left);
  return left;
}

// n must not exceed x.size(), or the range would begin before the vector. Callers take the end of
// a render to skip the note's attack.
std::vector<float> tail_of(const std::vector<float>& x, std::size_t n) {
  return {x.end() - static_cast<std::ptrdiff_t>(n), x.end()};
}

TEST(RealPlugins, TheClapSawAndMdaEPianoPlayNote69At440HzAtBothRates) {
  REQUIRE_SHARED_PLUGINS();
  for (const double rate : {48000.0, 44100.0}) {
    {
      model::PluginDescriptor d = entry(clap_path(), kSawId, true);
      auto created = create_clap_instance(d);
      ASSERT_TRUE(created.ok()) << created.error();
      std::shared_ptr<ClapInstance> inst = *created;
      model::HostedPlugin record = record_of(d);
      record.params.push_back(model::PluginParamSnapshot{kSawUnison, "Unison Count", 0.0, std::nullopt});
      // The order counts: restore the slot, activate at the rate under test with blocks of exactly
      // 64 frames, start processing, and only then play through a source. CLAP allows
      // start_processing only on an active plug-in.
      ASSERT_TRUE(restore_clap_slot(*inst, record).ok());
      ASSERT_TRUE(inst->activate(rate, 64, 64).ok());
      ASSERT_TRUE(inst->start_processing());
      ClapInstrumentSource source(inst, false);
      source.flush_block();
      const auto sound = play_note_69(source, static_cast<int>(rate / 2));
      // Measures the last eighth of a second of the half second played, 6000 of 24000 frames at
      // 48000 Hz, when the attack is over.
      const double hz = pitch_hz(tail_of(sound, static_cast<std::size_t>(rate / 8)), rate);
      EXPECT_LT(std::abs(cents(hz, 440.0)), 5.0) << "saw at " << rate << ": " << hz << " Hz";
    }
    {
      const model::PluginDescriptor d = entry(vst3_path("mda-vst3"), kEPiano);
      auto plugin = load_vst3_plugin_with_layout(d.path, rate, 0, vst3_class_of(d));
      ASSERT_TRUE(plugin.ok()) << plugin.error();
      // Ownership moves on at each step: the plug-in into the runner here, then the started runner
      // into the source. Neither local may be used once it has been moved from.
      auto runner = Vst3RealtimeRunner::create(std::move(plugin).value(), Vst3RealtimeRunner::kInstrumentQueueCapacity);
      ASSERT_TRUE(runner->start().ok());
      Vst3InstrumentSource source(std::move(runner), false);
      source.flush_block();
      const auto sound = play_note_69(source, static_cast<int>(rate / 2));
      const double hz = pitch_hz(tail_of(sound, static_cast<std::size_t>(rate / 8)), rate);
      EXPECT_LT(std::abs(cents(hz, 440.0)), 5.0) << "EPiano at " << rate << ": " << hz << " Hz";
    }
  }
}

// The program's changes reach the synth while it plays: a slider's value
// (set_parameter, the UI thread) and an automation value (try_set_parameter,
// what the device callback does for an automation point) are taken by the
// running source's next block. Detuning +100 cents (0.75 of -200..200)
// moves note 69 from 440 to 466.16 Hz; Pre Filter VCA 0 silences it.
TEST(RealPlugins, TheProgramsParameterChangesReachARunningClapSynthLive) {
  REQUIRE_SHARED_PLUGINS();
  constexpr std::uint32_t kDetuning = 8675309;
  constexpr std::uint32_t kPreFilterVca = 87612;
  // build_plugin_instrument is given no rate, so the frame counts and pitches below have to use
  // the host's constant.
  constexpr double kRate = kPluginHostSampleRate;
  const model::PluginDescriptor d = entry(clap_path(), kSawId, true);
  auto controls = PluginControlRegistry::create();
  // The 7 has to match the one given to build_plugin_instrument: the registry knows the slot by
  // this key, both for the value set before the build and for the live changes.
  const PluginSlotKey key{PluginRackTarget::InstrumentSource{7}, 0};
  controls->set_parameter(key, kSawUnison, 0.0);  // unison 1, before the build: a clean saw
  auto built = build_plugin_instrument(record_of(d), d, 7, controls, nullptr, false);
  ASSERT_TRUE(built.has_value());
  PluginInstrumentSource& source = *built->source;
  const auto sound = play_note_69(source, static_cast<int>(kRate / 2));
  // Uses the second half of a render. In detuned the first frames may have been rendered before
  // the change, and they would pull the measured pitch towards 440.
  const auto pitch_of = [&](const std::vector<float>& x) { return pitch_hz(tail_of(x, x.size() / 2), kRate); };
  EXPECT_LT(std::abs(cents(pitch_of(sound), 440.0)), 5.0) << pitch_of(sound) << " Hz";

  controls->set_parameter(key, kDetuning, 0.75);
  std::vector<float> detuned;
  for (int i = 0; i < static_cast<int>(kRate / 4); ++i) detuned.push_back(source.next_sample().left);
  EXPECT_LT(std::abs(cents(pitch_of(detuned), 466.1638)), 5.0) << pitch_of(detuned) << " Hz";

  // A refused value would leave the synth sounding, so the result is asserted before anything more
  // is rendered.
  ASSERT_TRUE(controls->try_set_parameter(key, kPreFilterVca, 0.0));
  std::vector<float> faded;
  for (int i = 0; i < static_cast<int>(kRate / 4); ++i) faded.push_back(std::abs(source.next_sample().left));
  // What the source already rendered still plays; the synth then fades out
  // (its filter's tail) to silence within the first half.
  EXPECT_GT(*std::max_element(faded.begin(), faded.begin() + 128), 0.1f);
  EXPECT_LT(*std::max_element(faded.begin() + static_cast<std::ptrdiff_t>(faded.size() / 2), faded.end()), 1e-4f);
}

TEST(RealPlugins, AClapSynthBuiltAsAnInsertEffectIsServedWithoutInput) {
  REQUIRE_SHARED_PLUGINS();
  // The synth has no audio input: the insert serves its output port alone.
  model::PluginManagerState manager;
  manager.use_subprocess_probe = false;
  manager.descriptors.push_back(entry(clap_path(), kSawId, true));
  const model::HostedPlugin records[] = {record_of(manager.descriptors.front())};
  auto errors = PluginLoadErrorRegistry::create();
  EffectChain chain = build_effect_chain(records, manager, PluginRackTarget::Master{}, nullptr, errors);
  ASSERT_EQ(chain.processors.size(), 1u);
  EXPECT_EQ(plugin_effect_latency(*chain.processors.front()), kPluginEffectLatency);
  // No note is sent, so the synth has nothing to play. The exact zeros also show that the 0.5
  // input is not passed through to the output.
  for (int i = 0; i < 64 * 4; ++i) EXPECT_EQ(chain.processors.front()->process({0.5f, 0.5f}, {}), StereoFrame{});
}

// [SECTION] state round trips -----------------------------------------------------------

TEST(RealPlugins, SavedStatesGiveTheSameOutputInANewInstance) {
  REQUIRE_SHARED_PLUGINS();
  // VST3: a gain and a delay set through parameters, saved, loaded again.
  for (const auto& [stem, cls, param, value] :
       {std::tuple{"again", kAGain, 0u, 0.25}, std::tuple{"adelay", kADelay, 100u, 0.002}}) {
    const model::PluginDescriptor d = entry(vst3_path(stem), cls);
    model::HostedPlugin set = record_of(d);
    // The value is 0.25 for the gain and 0.002 for the delay. The latter is 96 frames at 48000 Hz,
    // so the first echo comes at 63 + 96 = 159, well inside the 512 frames rendered below.
    set.params.push_back(model::PluginParamSnapshot{param, "", value, std::nullopt});
    // The state after the values were applied and processed.
    auto plugin = load_vst3_plugin_with_layout(d.path, 48000.0, 2, vst3_class_of(d));
    ASSERT_TRUE(plugin.ok());
    apply_hosted_vst3_state(d.path, **plugin, set);
    // A VST3 processor receives parameter changes with a process call. Without this block the
    // saved state could still hold the old values.
    ASSERT_TRUE(process_silent_block(**plugin).ok());
    auto saved = (*plugin)->save_state();
    ASSERT_TRUE(saved.ok());
    model::HostedPlugin by_params = set;
    // One record carries only the parameter and the other only the state, so the outputs can agree
    // only if the state holds the value.
    model::HostedPlugin by_state = record_of(d);
    by_state.state = *saved;
    const auto render = [&](const model::HostedPlugin& record) {
      EffectRun run = load_effect(d, record, 48000.0);
      std::vector<float> out;
      for (int i = 0; i < 64 * 8; ++i) {
        // An impulse every 50 frames, eleven in 512, with silence in between, lets both a wrong
        // gain and a wrong delay show up in the output.
        out.push_back(run.fx->process(i % 50 == 0 ? StereoFrame{1.0f, 1.0f} : StereoFrame{}, {}).left);
      }
      return out;
    };
    EXPECT_EQ(render(by_state), render(by_params)) << stem;
  }
  // CLAP: the synth's text state with unison 1, into a fresh instance.
  const model::PluginDescriptor saw = entry(clap_path(), kSawId, true);
  model::HostedPlugin set = record_of(saw);
  set.params.push_back(model::PluginParamSnapshot{kSawUnison, "", 0.0, std::nullopt});
  // Plays the record in a fresh instance and returns the sound together with the state saved after
  // it. The first call makes the state that the second one restores.
  const auto render = [&](const model::HostedPlugin& record) {
    auto inst = create_clap_instance(saw);
    EXPECT_TRUE(inst.ok());
    EXPECT_TRUE(restore_clap_slot(**inst, record).ok());
    EXPECT_TRUE((*inst)->activate(48000.0, 64, 64).ok());
    EXPECT_TRUE((*inst)->start_processing());
    ClapInstrumentSource source(*inst, false);
    source.flush_block();
    auto sound = play_note_69(source, 4800);
    std::vector<std::uint8_t> state;
    (*inst)->stop_processing();
    state = save_clap_state(**inst);
    return std::pair{sound, state};
  };
  const auto [by_params, state] = render(set);
  // An empty state would leave the second render at the defaults, and the failure would then point
  // at the sound rather than at the save.
  ASSERT_FALSE(state.empty());
  model::HostedPlugin by_state = record_of(saw);
  by_state.state = state;
  EXPECT_EQ(render(by_state).first, by_params);
}

TEST(RealPlugins, ASlotSnapshotReadsTheStateAfterTheTemporaryInstanceProcessed) {
  REQUIRE_SHARED_PLUGINS();
  // mda JX10 takes a loaded state on its audio thread: read back before a
  // block it still hands out the state it had.
  const model::PluginDescriptor d = entry(vst3_path("mda-vst3"), "5653544D44416A6D6461206A78313000");
  auto plugin = load_vst3_plugin_with_layout(d.path, 48000.0, 0, vst3_class_of(d));
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  const auto before = (*plugin)->save_state();
  ASSERT_TRUE(before.ok());
  auto params = (*plugin)->parameters();
  ASSERT_TRUE(params.ok());
  // Picks a parameter that 0.9 will really change: one at 0.5 is 0.4 away and qualifies, one at
  // 0.85 is too close. Without this the edited state could equal the one before.
  const auto changed = std::find_if(params->begin(), params->end(), [](const Vst3ParameterInfo& p) {
    return p.id < 1000 && std::abs(p.normalized - 0.9) > 0.1;
  });
  ASSERT_NE(changed, params->end());
  ASSERT_TRUE((*plugin)->set_parameter(changed->id, 0.9).ok());
  ASSERT_TRUE(process_silent_block(**plugin).ok());
  const auto edited = (*plugin)->save_state();
  ASSERT_TRUE(edited.ok());
  // If the edit left the state unchanged, the comparison with the snapshot below would pass even
  // for an instance that handed out its old state.
  ASSERT_NE(*edited, *before);

  // Only the saved state is passed in, not the changed parameter, so the 0.9 looked up in the
  // second half of the result has to come from an instance that took this state.
  auto snapshot = snapshot_params_for_descriptor_result(d, *edited, true, 48000.0);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(snapshot->first, *edited);
  const auto param = std::find_if(snapshot->second.begin(), snapshot->second.end(),
                                  [&](const model::PluginParamSnapshot& p) { return p.id == changed->id; });
  ASSERT_NE(param, snapshot->second.end());
  EXPECT_NEAR(param->normalized, 0.9, 1e-6);
}

}  // namespace
}  // namespace quorindel::plugins
