// The Instrument Rack panel: "+ Add Instrument" through the real frame with
// its undo checkpoint and reload, the selected instrument's effect rows and
// add buttons, swaps, the microtonal MIDI rows, and the results applied in
// their order (channel pushes, one reload, the last message, presets through
// scripted dialogs).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/file_dialogs_scripted.hpp"
#include "shell_fixture.hpp"
#include "support/logged_text.hpp"
#include "ui/panels/instrument_preset_writer.hpp"
#include "ui/shell/rack_panel.hpp"

namespace {

using namespace quorindel;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ShellRig;
using ui::shell::RackPanelOutput;

// Empties the whole transport queue and keeps just the scopes of the Reload commands, in the order
// sent. Other commands read on the way are lost, and a second call sees only what came later.
std::vector<std::uint8_t> reload_scopes(ShellRig& rig) {
  std::vector<std::uint8_t> out;
  for (const audio::TransportCommand& c : rig.transport_commands()) {
    if (c.kind == audio::TransportCommandKind::Reload) out.push_back(c.scope);
  }
  return out;
}

TEST(RackPanel, AddInstrumentThroughTheFrameTakesACheckpointAndReloads) {
  ShellRig rig;
  auto& app = rig.make_app();
  ImGuiFixture ui;
  auto frame = [&] { app.update({}); };
  // Two frames are drawn before the click so that the button has been laid out and has a known
  // place.
  ui.frames(2, frame);
  ASSERT_TRUE(ui.click("+ Add Instrument", frame));
  {
    auto doc = rig.document->lock();
    // An ASSERT rather than an EXPECT, because the next line indexes the vector and must not run
    // when it is empty.
    ASSERT_EQ(doc->instruments.size(), 1u);
    const model::Instrument& inst = doc->instruments[0];
    EXPECT_EQ(inst.id, 0u);
    EXPECT_EQ(inst.name, "Instrument 0");
    EXPECT_EQ(inst.color, (model::Rgb{55, 140, 200}));
    EXPECT_EQ(inst.volume, 1.0f);
    EXPECT_EQ(inst.tuning, model::Tuning{});
    EXPECT_EQ(inst.midi_bend_range_cents, 200.0f);
    EXPECT_EQ(inst.midi_root, 60);
    EXPECT_FALSE(inst.sample_id);
    // The new instrument took id 0 and the counter moved on to 1, which the second click below
    // uses for "Instrument 1".
    EXPECT_EQ(doc->next_instrument_id, 1u);
  }
  EXPECT_EQ(app.undo_stack.undo_size(), 1u);
  EXPECT_EQ(reload_scopes(rig), (std::vector<std::uint8_t>{0x0c}));

  ASSERT_TRUE(ui.click("+ Add Instrument", frame));
  {
    auto doc = rig.document->lock();
    ASSERT_EQ(doc->instruments.size(), 2u);
    EXPECT_EQ(doc->instruments[1].name, "Instrument 1");
    // The colour depends on the instrument: the first has red 55, the second 92.
    EXPECT_EQ(doc->instruments[1].color[0], 92);
  }
  // The new strip shows in the next frame.
  ui.frame(frame);
  EXPECT_EQ(ui.find_items("###strip_name").size(), 2u);
  // Undo takes back one click, not both, so the first instrument remains.
  EXPECT_TRUE(app.undo_last_edit());
  EXPECT_EQ(rig.document->lock()->instruments.size(), 1u);
}

// The panel body on a document of three instruments, the second selected.
struct Body {
  // The display has the size of the window drawn below, which leaves room for three strips and the
  // effect rows.
  ImGuiFixture ui{ImVec2(1400, 900)};
  model::SequencerState doc;
  ui::panels::InstrumentRackUi rack;
  std::vector<std::string> samples;
  // Reset at the start of each draw, so it holds the results of the last frame only. A test has to
  // read it before it draws another frame.
  RackPanelOutput out;
  quorindel::testing::LoggedText shown;

  Body() {
    // The three instruments get the ids 0, 1 and 2, equal to their positions. Swapping is what
    // makes the two differ.
    for (int i = 0; i < 3; ++i) ui::shell::add_instrument(doc);
    doc.selected_instrument = 1;
  }
  ImGuiFixture::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1400, 900));
      ImGui::Begin("Rack");
      // begin() and end() enclose the panel call, so the text checks refer to what the panel
      // printed.
      shown.begin();
      out = RackPanelOutput{};
      ui::shell::RackPanelContext context{rack, samples, {}, {}};
      ui::shell::draw_instrument_rack_body(doc, context, out);
      shown.end();
      ImGui::End();
    };
  }
  // The chain of the instrument at position 1, which the constructor selects and whose rows the
  // panel shows. After a swap this would be another instrument's chain.
  model::EffectChain& effects() { return doc.instruments[1].effects; }
};

TEST(RackPanel, AddButtonsClearAllAndRemoval) {
  Body b;
  b.ui.frames(2, b.draw());
  EXPECT_TRUE(b.ui.has_item("Instrument 1 — Effect Rack"));
  ASSERT_TRUE(b.ui.click("+Delay", b.draw()));
  ASSERT_EQ(b.effects().size(), 1u);
  // Adding an effect sets the effect flag alone. The flags for plug-ins and for the rack stay
  // false, so the caller can choose a smaller reload.
  EXPECT_TRUE(b.out.effects_changed);
  EXPECT_FALSE(b.out.plugins_changed || b.out.rack_changed);
  const auto* delay = std::get_if<model::EffectKind::Delay>(&b.effects()[0].kind);
  ASSERT_NE(delay, nullptr);
  EXPECT_EQ(delay->delay_ms, 180.0f);
  EXPECT_EQ(delay->feedback, 0.3f);
  EXPECT_EQ(delay->mix, 0.35f);
  EXPECT_FALSE(delay->tempo_sync);
  EXPECT_EQ(delay->sync_beats, 1.0f);
  EXPECT_TRUE(b.effects()[0].enabled);
  EXPECT_TRUE(b.effects()[0].sidechain_source.is_none());
  ASSERT_TRUE(b.ui.click("Clear all", b.draw()));
  EXPECT_TRUE(b.effects().empty());

  // The numbers are positions in the EffectKind variant. Index 2 is left out of the list; "+Delay"
  // was checked by its type and values above.
  const std::pair<const char*, std::size_t> adds[] = {{"+Gain", 0}, {"+LP", 1}, {"+Dist", 3}, {"+SC Duck", 4},
                                                       {"+Rev", 5},  {"+EQ", 6}, {"+Comp", 7}, {"+Chorus", 8},
                                                       {"+Tune", 9}};
  for (const auto& [label, index] : adds) {
    b.effects().clear();  // keeps the add row in view
    b.ui.frame(b.draw());
    ASSERT_TRUE(b.ui.click(label, b.draw())) << label;
    EXPECT_EQ(b.effects().back().kind.index(), index) << label;
  }
  // The list ends with "+Tune", so the last effect is still in the chain here and can be compared
  // with a default Autotune.
  EXPECT_EQ(b.effects().back().kind, model::EffectKind{model::EffectKind::Autotune{}});

  // Remove the second of the first three: the first and third stay in order.
  b.effects() = {model::EffectModel{.kind = model::EffectKind::Gain{}},
                 model::EffectModel{.kind = model::EffectKind::LowPass{}},
                 model::EffectModel{.kind = model::EffectKind::Distortion{}}};
  b.ui.frames(2, b.draw());
  const auto removes = b.ui.find_items("×", "Rack");
  // Three buttons for three effects confirm that no other "×" is on show, so removes[1] belongs to
  // the low-pass.
  ASSERT_EQ(removes.size(), 3u);
  b.ui.click_at(removes[1].center(), b.draw());
  ASSERT_EQ(b.effects().size(), 2u);
  // Gain has index 0 and distortion index 3. Finding them in this order shows that the middle
  // effect went and its neighbours were not swapped.
  EXPECT_EQ(b.effects()[0].kind.index(), 0u);
  EXPECT_EQ(b.effects()[1].kind.index(), 3u);
  EXPECT_TRUE(b.out.effects_changed);
}

TEST(RackPanel, EffectRowDragAndEnableFlagReportEffectChanges) {
  Body b;
  b.effects().push_back(model::EffectModel{.kind = model::EffectKind::Gain{}});
  b.ui.frames(2, b.draw());
  ASSERT_TRUE(b.ui.click("##enabled", b.draw()));
  EXPECT_FALSE(b.effects()[0].enabled);
  EXPECT_TRUE(b.out.effects_changed);
  const ImVec2 from = b.ui.item("##gain").center();
  // The drag is spread over frames: hover, press, then move by 20 pixels. ImGui works out mouse
  // state once per frame, so the steps cannot be merged into one.
  b.ui.move_mouse(from);
  b.ui.frame(b.draw());
  b.ui.mouse_down();
  b.ui.frame(b.draw());
  b.ui.move_mouse(ImVec2(from.x + 20.0f, from.y));
  b.ui.frame(b.draw());
  // Checked while the button is still down: the change is reported during the drag, not just on
  // release.
  EXPECT_TRUE(b.out.effects_changed);
  EXPECT_GT(std::get<model::EffectKind::Gain>(b.effects()[0].kind).gain, 1.0f);
  b.ui.mouse_up();
  b.ui.frame(b.draw());
}

TEST(RackPanel, SwapExchangesAndSelectsTheMovedInstrument) {
  Body b;
  b.ui.frames(2, b.draw());
  const auto downs = b.ui.find_items("▼", "Rack");
  ASSERT_EQ(downs.size(), 3u);
  // The first strip moves down, so ids 0 and 1 change places. The selection stays at position 1,
  // but that position now holds the moved instrument 0 and no longer instrument 1.
  b.ui.click_at(downs[0].center(), b.draw());
  EXPECT_EQ(b.doc.instruments[0].id, 1u);
  EXPECT_EQ(b.doc.instruments[1].id, 0u);
  EXPECT_EQ(b.doc.selected_instrument, 1u);
  EXPECT_TRUE(b.out.plugins_changed);
}

TEST(RackPanel, ScaleRequestAndStripChannelCopies) {
  Body b;
  b.ui.frames(2, b.draw());
  // at(2) is the third strip's button. at() throws if fewer buttons were found, where an unchecked
  // index would read past the end.
  b.ui.click_at(b.ui.find_items("Scale…", "Rack").at(2).center(), b.draw());
  EXPECT_EQ(b.out.scale_request, 2u);
  b.ui.click_at(b.ui.find_items("M", "Rack").at(0).center(), b.draw());
  // The panel hands out copies of the changed instruments, already with the new mute flag, so the
  // caller can send them on without looking them up again.
  ASSERT_EQ(b.out.changed_instruments.size(), 1u);
  EXPECT_TRUE(b.out.changed_instruments[0].is_muted);
  EXPECT_EQ(b.out.changed_instruments[0].id, 0u);
}

TEST(RackPanel, MidiRowsOnlyWithAPluginInstrument) {
  Body b;
  b.ui.frames(2, b.draw());
  // Checked first without a generator, so that the rows found later are known to depend on
  // plugin_instrument.
  EXPECT_FALSE(b.shown.contains("Microtonal MIDI (plugin instrument):"));
  model::HostedPlugin generator;
  generator.descriptor_id = "/p/synth.clap";
  b.doc.instruments[1].plugin_instrument = generator;
  b.ui.frames(2, b.draw());
  EXPECT_TRUE(b.shown.contains("Microtonal MIDI (plugin instrument):"));
  EXPECT_TRUE(b.shown.contains("Pitch Bend"));
  // 200 cents and root 60 are the values a new instrument starts with, as the first test of the
  // panel shows.
  EXPECT_TRUE(b.shown.contains("±bend ¢ 200"));
  EXPECT_TRUE(b.shown.contains("root 60"));
  // The first click opens the list and the second picks an entry. The frames between them let the
  // list appear so that its entries can be found.
  ASSERT_TRUE(b.ui.click("##midi_mode_1", b.draw()));
  b.ui.frames(2, b.draw());
  ASSERT_TRUE(b.ui.click("MPE (poly, ch 2–16)", b.draw()));
  EXPECT_EQ(b.doc.instruments[1].microtonal_midi_mode, model::MicrotonalMidiMode::Mpe);
  EXPECT_TRUE(b.out.effects_changed);
}

TEST(RackPanel, WithoutASelectionOnlyTheStripsShow) {
  Body b;
  b.doc.selected_instrument.reset();
  b.ui.frames(2, b.draw());
  EXPECT_FALSE(b.ui.has_item("Instrument 1 — Effect Rack"));
  EXPECT_FALSE(b.ui.has_item("+Gain"));
  EXPECT_EQ(b.ui.find_items("###strip_name").size(), 3u);
  // Position 7 does not exist among three instruments. The panel must treat it like no selection
  // and must not index the vector with it.
  b.doc.selected_instrument = 7;  // past the end
  b.ui.frame(b.draw());
  EXPECT_FALSE(b.ui.has_item("+Gain"));
}

// Results and the unlocked work, through the application object.
struct Host {
  ShellRig rig;
  ui::shell::ZozedeRoredo& app = rig.make_app();
  std::shared_ptr<platform::ScriptedFileDialogs> dialogs = std::make_shared<platform::ScriptedFileDialogs>();
  ImGuiFixture ui;

  Host() {
    // The scripted dialogs replace the application's own before the first frame, so no test here
    // opens a real file dialog.
    app.file_dialogs = dialogs;
    {
      auto doc = rig.document->lock();
      ui::shell::add_instrument(*doc);
      doc->instruments[0].name = "Lead";
      // 0.5 differs from the default volume of 1.0 and from the 0.25 in the test preset, so both
      // loading and undoing leave a visible trace.
      doc->instruments[0].volume = 0.5f;
    }
    ui.frames(2, frame());
    // Drops what the setup frames sent, so the exact reload lists expected in the tests start from
    // an empty queue.
    rig.transport_commands();
  }
  ImGuiFixture::Draw frame() {
    return [this] { app.update({}); };
  }
};

TEST(RackPanel, PresetSaveGoesThroughTheDialogAfterThePanel) {
  Host h;
  const auto path = h.rig.dir / "lead.json";
  // The answer is queued before the click, because the dialog is asked for while click() draws its
  // frames.
  h.dialogs->push_answer(path);
  ASSERT_TRUE(h.ui.click("Save preset", h.frame()));
  ASSERT_EQ(h.dialogs->requests().size(), 1u);
  EXPECT_EQ(h.dialogs->requests()[0].kind, platform::FileDialogKind::SaveFile);
  EXPECT_EQ(h.dialogs->requests()[0].suggested_name, "Lead_preset.json");
  EXPECT_TRUE(h.dialogs->requests()[0].filters.empty());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The file must hold exactly what the encoder gives for the instrument, without anything added
  // by the save path.
  EXPECT_EQ(text.str(), ui::panels::encode_instrument_preset(h.rig.document->lock()->instruments[0]));

  // The parent folder does not exist, so the file cannot be created and the save fails.
  const auto bad = h.rig.dir / "no_such_folder" / "x.json";
  h.dialogs->push_answer(bad);
  ASSERT_TRUE(h.ui.click("Save preset", h.frame()));
  // rfind with position 0 gives 0 only if the status starts with this text. The reason after the
  // colon is left open because it can differ between systems.
  EXPECT_EQ(h.rig.status().rfind("Failed to save preset " + bad.string() + ": ", 0), 0u) << h.rig.status();

  h.dialogs->push_cancel();
  // Clears the message of the failed save. Otherwise the check after the cancel would find that
  // old text and could not tell whether a new one was set.
  h.app.transient_status.reset();
  ASSERT_TRUE(h.ui.click("Save preset", h.frame()));
  EXPECT_FALSE(h.app.transient_status);
}

TEST(RackPanel, PresetLoadThroughTheDialogAppliesToTheInstrumentAndCanBeUndone) {
  Host h;
  const auto good = h.rig.dir.write("soft_preset.json", R"({"volume": 0.25, "effects": [{"enabled": true,
      "kind": {"Gain": {"gain": 2.0}}, "sidechain_source": "None"}]})");
  h.dialogs->push_answer(good);
  ASSERT_TRUE(h.ui.click("Load preset", h.frame()));
  EXPECT_EQ(h.dialogs->requests().back().kind, platform::FileDialogKind::OpenFile);
  EXPECT_TRUE(h.dialogs->requests().back().filters.empty());
  {
    auto doc = h.rig.document->lock();
    EXPECT_EQ(doc->instruments[0].volume, 0.25f);
    ASSERT_EQ(doc->instruments[0].effects.size(), 1u);
  }
  // The status shows the file name alone, whereas the message for a failed save shows the whole
  // path.
  EXPECT_EQ(h.rig.status(), "Loaded preset soft_preset.json");
  EXPECT_EQ(h.app.undo_stack.undo_size(), 1u);
  EXPECT_EQ(h.rig.audio_command_kinds(),
            (std::vector<std::size_t>{audio::AudioCommand(audio::AudioCommand::SetInstrumentChannel{}).index()}));
  // The scheduler's copy of the channel follows (0x20); the chain reloads (0x04).
  EXPECT_EQ(reload_scopes(h.rig), (std::vector<std::uint8_t>{0x20, 0x04}));
  EXPECT_TRUE(h.app.undo_last_edit());
  EXPECT_EQ(h.rig.document->lock()->instruments[0].volume, 0.5f);

  // The text ends after the colon, so the file can be read but not parsed. The missing file below
  // fails one step earlier and gets a different message.
  const auto bad = h.rig.dir.write("bad.json", "{\"volume\": ");
  h.dialogs->push_answer(bad);
  ASSERT_TRUE(h.ui.click("Load preset", h.frame()));
  EXPECT_EQ(h.rig.status().rfind("Invalid preset JSON: ", 0), 0u) << h.rig.status();
  h.dialogs->push_answer(h.rig.dir / "missing.json");
  ASSERT_TRUE(h.ui.click("Load preset", h.frame()));
  EXPECT_EQ(h.rig.status().rfind("Cannot read preset: ", 0), 0u) << h.rig.status();
  // The undo above emptied the stack, so a checkpoint taken by either failed load would show here
  // as a size above 0.
  EXPECT_EQ(h.app.undo_stack.undo_size(), 0u);  // failed reads take no checkpoint
  EXPECT_EQ(h.rig.document->lock()->instruments[0].volume, 0.5f);
}

TEST(RackPanel, ResultsApplyChannelsThenOneReloadThenTheLastMessage) {
  Host h;
  // A plug-in load reported by the loader: its message reaches the status and
  // the plug-in reload follows; a channel change sends the channel first.
  std::vector<ui::panels::StripPluginLoad> loads;
  // The hook replaces real plug-in loading. It records the request and returns a message and true,
  // and the test expects the message in the status and one reload with scope 0x0c.
  h.app.rack_hooks.load_plugin = [&](const ui::panels::StripPluginLoad& load) {
    loads.push_back(load);
    return ui::shell::RackPluginLoadResult{"Loaded X as insert on Lead", true};
  };
  std::optional<std::string> dropped;
  // exchange hands out the dropped path once and clears it. If the value stayed, each later frame
  // would see the same drop again and load the plug-in another time.
  h.app.rack_panel_hooks.strip.drop_zone = [&] { return std::exchange(dropped, std::nullopt); };
  {
    auto doc = h.rig.document->lock();
    model::PluginDescriptor d;
    d.id = d.path = "/p/x.vst3";
    d.category = model::PluginCategory::Effect;
    doc->plugin_manager.descriptors.push_back(d);
    model::mark_catalogue_changed(doc->plugin_manager);
  }
  h.ui.frame(h.frame());
  // Empties the audio queue, which reload_scopes does not read, so that the count after the mute
  // click is exact.
  h.rig.audio_command_kinds();
  dropped = "/p/x.vst3";
  h.ui.frame(h.frame());
  ASSERT_EQ(loads.size(), 1u);
  // The drop lands on the one strip there is, and the rack is named by the instrument's id, 0.
  EXPECT_EQ(loads[0].target, plugins::PluginRackTarget{plugins::PluginRackTarget::Instrument{0}});
  EXPECT_EQ(h.rig.status(), "Loaded X as insert on Lead");
  EXPECT_EQ(reload_scopes(h.rig), (std::vector<std::uint8_t>{0x0c}));

  ASSERT_TRUE(h.ui.click("M", h.frame()));
  const std::vector<std::size_t> kinds = h.rig.audio_command_kinds();
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(kinds[0], audio::AudioCommand(audio::AudioCommand::SetInstrumentChannel{}).index());
  // Only the scheduler's copy of the channel settings follows: nothing rebuilt.
  EXPECT_EQ(reload_scopes(h.rig), (std::vector<std::uint8_t>{0x20}));
}

TEST(RackPanel, EffectEditsReloadInstrumentsOnlyAndDragsAreCoalesced) {
  Host h;
  auto now = std::chrono::steady_clock::now();
  // The coalescer reads the test's own variable as its clock. Time stands still between frames
  // unless the test moves it, so the result does not depend on how fast the test runs.
  h.app.reload_coalescer = ui::shell::ReloadCoalescer([&] { return now; });
  h.rig.document->lock()->selected_instrument = 0;
  h.app.instrument_rack.collapsed.insert(0);  // room for the effect rows
  h.ui.frames(2, h.frame());
  h.rig.transport_commands();
  ASSERT_TRUE(h.ui.click("+Gain", h.frame()));
  // Nothing was held back before this edit, so its reload goes out at once. The 100 ms count from
  // here.
  EXPECT_EQ(reload_scopes(h.rig), (std::vector<std::uint8_t>{0x04}));
  h.ui.frame(h.frame());
  // A drag within 100 ms of that reload sends nothing while it lasts; the
  // held reload goes out once due, carrying the last value.
  const ImVec2 from = h.ui.item("##gain").center();
  h.ui.move_mouse(from);
  h.ui.frame(h.frame());
  h.ui.mouse_down();
  h.ui.frame(h.frame());
  // Four steps of 10 ms and 10 pixels each: the drag ends 40 ms after the reload, still inside the
  // 100 ms.
  for (int i = 1; i <= 4; ++i) {
    now += std::chrono::milliseconds(10);
    h.ui.move_mouse(ImVec2(from.x + 10.0f * static_cast<float>(i), from.y));
    h.ui.frame(h.frame());
  }
  h.ui.mouse_up();
  h.ui.frame(h.frame());
  EXPECT_TRUE(reload_scopes(h.rig).empty());
  // The clock now stands 140 ms after the first reload, so the held one is due. Four edits give
  // one reload, and the frame after it sends none.
  now += std::chrono::milliseconds(100);
  h.ui.frame(h.frame());
  EXPECT_EQ(reload_scopes(h.rig), (std::vector<std::uint8_t>{0x04}));
  h.ui.frame(h.frame());
  EXPECT_TRUE(reload_scopes(h.rig).empty());
}

// One unload confirmation at a time, and the first request keeps it: the
// plug-in instrument's "Unload" met while an insert's confirmation waits is
// dropped.
TEST(RackPanel, TheFirstUnloadRequestKeepsTheConfirmation) {
  Host h;
  {
    auto doc = h.rig.document->lock();
    doc->selected_instrument = 0;
    model::HostedPlugin synth;
    synth.descriptor_id = "/p/synth.clap";
    doc->instruments[0].plugin_instrument = synth;
    model::HostedPlugin gain;
    gain.descriptor_id = "/p/gain.clap";
    // The instrument has both a generator and an insert, so the panel offers two different unload
    // requests that can compete.
    doc->instruments[0].plugin_inserts = {gain};
  }
  h.ui.frames(2, h.frame());
  // × on the insert (its strip and the selected instrument's rows show the same slot)
  const auto removes = h.ui.find_items("\xC3\x97");
  ASSERT_FALSE(removes.empty());
  h.ui.click_at(removes[0].center(), h.frame());
  ASSERT_TRUE(h.app.pending_unload);
  // The label is kept for the comparison at the end, which must find the same text after the
  // second request.
  const std::string first = h.app.pending_unload->label;
  EXPECT_EQ(h.app.pending_unload->descriptor_id, "/p/gain.clap");
  h.ui.frame(h.frame());
  EXPECT_TRUE(h.ui.has_item("Cancel", "Unload plugin?"));

  // No window is named, so the search returns the button of the open confirmation as well as the
  // one in the rack. The next step picks the first that is not in the confirmation.
  const auto unloads = h.ui.find_items("Unload");
  const auto in_rack = std::find_if(unloads.begin(), unloads.end(),
                                    [](const quorindel::testing::ImGuiItem& i) { return i.root_window != "Unload plugin?"; });
  ASSERT_NE(in_rack, unloads.end());
  h.ui.click_at(in_rack->center(), h.frame());
  ASSERT_TRUE(h.app.pending_unload);
  // The label and the id are both compared: the waiting confirmation must be unchanged as a whole
  // and still lead to the insert, not to the generator.
  EXPECT_EQ(h.app.pending_unload->label, first);
  EXPECT_EQ(h.app.pending_unload->descriptor_id, "/p/gain.clap");
}

}  // namespace
