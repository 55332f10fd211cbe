// Plug-in windows: slot resolution, the unload confirmation (pure steps and
// through the frame), editor and parameter window titles, the instrument
// editor's hand-over wait with a fake gate, and a parameter window storing
// and sending a value.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "audio/commands.hpp"
#include "plugins/effect_adapters.hpp"
#include "shell_fixture.hpp"
#include "ui/shell/plugin_slot_resolution.hpp"
#include "ui/shell/plugin_windows.hpp"
#include "ui/shell/rack_panel.hpp"

namespace {

using namespace quorindel;
using plugins::PluginEditorTarget;
using plugins::PluginRackTarget;
using plugins::PluginSlotKey;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ShellRig;
using namespace ui::shell;

// Only the id is set. The other members keep their defaults, which is enough because slot lookup
// and removal are checked here by descriptor_id.
model::HostedPlugin slot(std::string id) {
  model::HostedPlugin h;
  h.descriptor_id = std::move(id);
  return h;
}

model::PluginDescriptor descriptor(std::string id, std::vector<std::string> tags) {
  model::PluginDescriptor d;
  // Assignment runs right to left: path takes the moved string first and id is then copied from
  // it, so the two are equal.
  d.id = d.path = std::move(id);
  d.tags = std::move(tags);
  return d;
}

// Instrument 5 with inserts a, b, c and a generator; bus 9 with one insert;
// one master and one send-B insert.
model::SequencerState plugin_document() {
  // The ids 5 and 9 differ on purpose from the positions, which are both 0. A lookup that took an
  // id for a vector index would miss these entries.
  model::SequencerState doc;
  model::Instrument inst;
  inst.id = 5;
  inst.plugin_inserts = {slot("/p/a.vst3"), slot("/p/b.vst3"), slot("/p/c.vst3")};
  inst.plugin_instrument = slot("/p/synth.clap");
  doc.instruments.push_back(inst);
  model::Bus bus;
  bus.id = 9;
  bus.plugin_inserts = {slot("/p/bus.vst3")};
  doc.buses.push_back(bus);
  doc.master_plugin_inserts = {slot("/p/master.vst3")};
  // Index 1 is send B. It is the one send rack filled here, so Send{1} finds a plug-in while
  // Send{2} must find nothing.
  doc.send_plugin_inserts[1] = {slot("/p/send.vst3")};
  return doc;
}

// Builds the target for a slot in a rack. The index counts from 0, whereas window titles count
// from 1.
PluginEditorTarget slot_target(PluginRackTarget rack, std::uint64_t index) {
  return PluginEditorTarget::Slot{PluginSlotKey{rack, index}};
}

// Runs the copying and the mutable resolver over one table and expects them to agree on each row.
// An expected nullopt means that the copy is empty and the pointer is null.
TEST(PluginSlotResolution, FindsEachRackByIdAndIndex) {
  model::SequencerState doc = plugin_document();
  struct Case {
    PluginEditorTarget target;
    std::optional<std::string> expected;
  };
  // Instrument 5 has three inserts, so index 2 is the last one and index 3 lies one past the end.
  // The generator is reached through InstrumentGenerator{5}; the same plug-in addressed as slot 0
  // of InstrumentSource{5} does not resolve.
  const Case cases[] = {
      {slot_target(PluginRackTarget::Instrument{5}, 2), "/p/c.vst3"},
      {slot_target(PluginRackTarget::Instrument{5}, 3), std::nullopt},
      {slot_target(PluginRackTarget::Instrument{6}, 0), std::nullopt},
      {slot_target(PluginRackTarget::Master{}, 0), "/p/master.vst3"},
      {slot_target(PluginRackTarget::Send{1}, 0), "/p/send.vst3"},
      {slot_target(PluginRackTarget::Send{2}, 0), std::nullopt},
      {slot_target(PluginRackTarget::Bus{9}, 0), "/p/bus.vst3"},
      {slot_target(PluginRackTarget::Bus{8}, 0), std::nullopt},
      {slot_target(PluginRackTarget::InstrumentSource{5}, 0), std::nullopt},
      {PluginEditorTarget::InstrumentGenerator{5}, "/p/synth.clap"},
      {PluginEditorTarget::InstrumentGenerator{6}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto copy = resolve_hosted_for_editor(doc, c.target);
    // The pointer refers to an element inside doc. It stays valid because the loop never adds or
    // removes a plug-in.
    model::HostedPlugin* live = resolve_hosted_plugin_mut(doc, c.target);
    EXPECT_EQ(copy.has_value(), c.expected.has_value()) << plugins::to_text(c.target);
    EXPECT_EQ(live != nullptr, c.expected.has_value()) << plugins::to_text(c.target);
    // EXPECT_EQ does not stop the test on a mismatch, so both optionals are tested again before
    // they are dereferenced.
    if (copy && c.expected) {
      EXPECT_EQ(copy->descriptor_id, *c.expected);
    }
    if (live && c.expected) {
      EXPECT_EQ(live->descriptor_id, *c.expected);
    }
  }
}

TEST(PluginSlotResolution, SnapshotWriteBackAndClapInstrumentTest) {
  // Each lock() below is a temporary that ends with its own statement. No lock is therefore held
  // when the document is handed to a function under test.
  auto document = std::make_shared<core::Guarded<model::SequencerState>>(plugin_document());
  // The first member holds the state bytes that must arrive in the slot. The id is the same as
  // that of instrument 5's generator.
  plugins::EditorSnapshot snapshot{{1, 2, 3}, {}, "/p/synth.clap"};
  apply_editor_snapshot_to_hosted(document, PluginEditorTarget::InstrumentGenerator{5}, snapshot);
  EXPECT_EQ(document->lock()->instruments[0].plugin_instrument->state, (std::vector<std::uint8_t>{1, 2, 3}));
  apply_editor_snapshot_to_hosted(document, slot_target(PluginRackTarget::Bus{8}, 0), snapshot);  // nothing

  struct Case {
    model::PluginDescriptor d;
    bool clap;
  };
  // The path is the same in all three rows and the tags differ: none, "CLAP" and "VST3". Each
  // counts as CLAP, so the ".clap" ending is enough even when the tag says otherwise.
  const Case cases[] = {
      {descriptor("/p/synth.clap", {}), true},
      {descriptor("/p/synth.clap", {"CLAP"}), true},
      {descriptor("/p/synth.clap", {"VST3"}), true},
  };
  for (const Case& c : cases) {
    document->lock()->plugin_manager.descriptors = {c.d};
    EXPECT_EQ(is_clap_instrument_source(document, 5), c.clap);
  }
  // Tag and path compared exactly: "clap" tag and ".CLAP" path are not CLAP.
  document->lock()->instruments[0].plugin_instrument->descriptor_id = "/p/SYNTH.CLAP";
  // The catalogue entry has to carry the slot's new id. With the old one the lookup would find no
  // entry, and the answer would be false for a different reason.
  document->lock()->plugin_manager.descriptors = {descriptor("/p/SYNTH.CLAP", {"clap"})};
  EXPECT_FALSE(is_clap_instrument_source(document, 5));
  // Now the tag decides alone: the path still ends in ".CLAP", which does not count, but the exact
  // tag "CLAP" does.
  document->lock()->plugin_manager.descriptors = {descriptor("/p/SYNTH.CLAP", {"CLAP"})};
  EXPECT_TRUE(is_clap_instrument_source(document, 5));
  document->lock()->plugin_manager.descriptors.clear();
  EXPECT_FALSE(is_clap_instrument_source(document, 5));  // not in the catalogue
  EXPECT_FALSE(is_clap_instrument_source(document, 7));  // no such instrument
  EXPECT_FALSE(is_clap_instrument_source(SharedDocument{}, 5));
}

// Follows a confirmation from offer to removal. The optional holds at most one confirmation, and
// an offer made while it is filled returns false and leaves the first in place.
TEST(PluginUnload, OneConfirmationAndRemovalOnlyOfTheRememberedPlugin) {
  model::SequencerState doc = plugin_document();
  std::optional<PluginUnloadConfirm> pending;
  // Index 1 is the second insert, b. The confirmation remembers its descriptor id as well as its
  // position, and the repeated removal below depends on that.
  const PluginSlotKey second{PluginRackTarget::Instrument{5}, 1};
  EXPECT_TRUE(offer_plugin_unload(pending, make_unload_confirm(doc, slot_target(second.target, 1), second, "first")));
  EXPECT_FALSE(offer_plugin_unload(pending, make_unload_confirm(doc, slot_target(second.target, 2),
                                                                PluginSlotKey{second.target, 2}, "second")));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->label, "first");
  EXPECT_EQ(pending->descriptor_id, "/p/b.vst3");

  // Slot 2 of 3 goes; the former third slot moves to index 1.
  EXPECT_TRUE(remove_unloaded_plugin(doc, *pending));
  ASSERT_EQ(doc.instruments[0].plugin_inserts.size(), 2u);
  EXPECT_EQ(doc.instruments[0].plugin_inserts[1].descriptor_id, "/p/c.vst3");
  // The same confirmation again: the slot now holds another plug-in.
  EXPECT_FALSE(remove_unloaded_plugin(doc, *pending));
  // After the first removal index 1 holds c, while the confirmation still names b. The ids differ,
  // so nothing more is taken out and two inserts remain.
  EXPECT_EQ(doc.instruments[0].plugin_inserts.size(), 2u);

  // Bus 8 is not in the document. Building a confirmation for it must still work, and the removal
  // then reports false.
  const PluginSlotKey gone_bus{PluginRackTarget::Bus{8}, 0};
  EXPECT_FALSE(remove_unloaded_plugin(doc, make_unload_confirm(doc, slot_target(gone_bus.target, 0), gone_bus, "")));
  // The generator has two addresses here: the editor target InstrumentGenerator{5}, from which the
  // descriptor id is resolved, and the slot key InstrumentSource{5} with index 0, which names what
  // to remove.
  const PluginSlotKey generator{PluginRackTarget::InstrumentSource{5}, 0};
  const PluginUnloadConfirm g = make_unload_confirm(doc, PluginEditorTarget::InstrumentGenerator{5}, generator, "");
  EXPECT_EQ(g.descriptor_id, "/p/synth.clap");
  EXPECT_TRUE(remove_unloaded_plugin(doc, g));
  EXPECT_FALSE(doc.instruments[0].plugin_instrument);
}

TEST(PluginUnload, TextsAndTitles) {
  EXPECT_EQ(unloaded_status("Unload plugin instrument \"Synth\"?"), "Unloaded — Unload plugin instrument \"Synth\"");
  EXPECT_EQ(unloaded_status("Unload a from Master??"), "Unloaded — Unload a from Master");
  EXPECT_EQ(unloaded_status("no mark"), "Unloaded — no mark");
  EXPECT_EQ(unload_instrument_prompt("Synth"), "Unload plugin instrument \"Synth\"?");
  EXPECT_EQ(plugin_editor_window_title(PluginEditorTarget::InstrumentGenerator{4}),
            "Instrument Plugin Editor — ch 4");
  // Slot titles show the index plus one, so index 0 becomes "slot 1" and index 2 becomes "slot 3".
  // Instrument titles show the id unchanged: 4 stays "ch 4".
  EXPECT_EQ(plugin_editor_window_title(slot_target(PluginRackTarget::Bus{7}, 0)), "Plugin Editor — slot 1");
  EXPECT_EQ(plugin_parameter_window_title(PluginEditorTarget::InstrumentGenerator{4}),
            "Instrument Parameters — ch 4");
  EXPECT_EQ(plugin_parameter_window_title(slot_target(PluginRackTarget::Master{}, 2)),
            "Plugin Parameters — slot 3");
}

// The frame on which a waiting editor opens, counting the click's frame as 1.
int opening_frame(bool has_gate, bool clap, int ready_from_frame) {
  // The wait function is given no frame number. The same pending object is passed on each call so
  // that the wait can progress from frame to frame.
  PendingNativeEditor pending{PluginEditorTarget::InstrumentGenerator{1}, 1, 0};
  // 300 frames lie well beyond the longest expected wait of 120. An editor that never opens gives
  // -1 instead of an endless loop.
  for (int frame = 1; frame <= 300; ++frame) {
    // The gate counts as ready from the given frame onwards: 1 means from the start, and 1000
    // means not at all within the 300 frames.
    if (native_editor_wait_over(pending, has_gate, clap, frame >= ready_from_frame)) return frame;
  }
  return -1;
}

// Readiness matters just for a CLAP instrument with a gate. In the third case the gate is ready
// from frame 1, yet the editor still waits until frame 7; in the last it is never ready and the
// editor opens at once.
TEST(PluginEditorHandover, WaitFrames) {
  EXPECT_EQ(opening_frame(true, true, 3), 3);      // CLAP: the first frame the gate is ready
  EXPECT_EQ(opening_frame(true, true, 1000), 120); // CLAP: never ready
  EXPECT_EQ(opening_frame(true, false, 1), 7);     // other instruments: the 7th frame
  EXPECT_EQ(opening_frame(false, true, 1000), 1);  // no gate: at once
}

// The application object with instrument 5 (a CLAP generator in the
// catalogue) and a gate and open set attached.
struct WindowRig {
  // Members are initialised in the order of declaration. The rig has to come first because app is
  // a reference obtained from it.
  ShellRig rig;
  ZozedeRoredo& app = rig.make_app();
  plugins::SharedClapEditorGate gate = plugins::ClapEditorGate::create();
  plugins::SharedClapEditorOpenSet open_set = plugins::ClapEditorOpenSet::create();
  plugins::SharedPluginControlRegistry controls = plugins::PluginControlRegistry::create();
  ImGuiFixture ui;

  WindowRig() {
    *rig.document->lock() = plugin_document();
    rig.document->lock()->plugin_manager.descriptors = {descriptor("/p/synth.clap", {"CLAP"})};
    // Loaded in process: a probe child would be this test program itself.
    rig.document->lock()->plugin_manager.use_subprocess_probe = false;
    app.set_clap_editor_gate(gate);
    app.set_clap_editor_open(open_set);
    app.set_plugin_controls(controls);
    // The rack stays hidden so that its buttons and windows do not mix with the plug-in windows.
    // The test that needs it turns it on again.
    app.show_instrument_rack = false;
    ui.frames(2, frame());
    // Reading the commands also empties the queues. What the first two frames sent is thrown away
    // here, so a test sees only the commands it caused itself.
    rig.audio_command_kinds();
    rig.transport_commands();
  }
  ImGuiFixture::Draw frame() {
    // The returned function captures this, so it may be called only while the rig is alive and at
    // the same address.
    return [this] { app.update({}); };
  }
};

// audio_command_kinds() reports variant indices. Taking the index from a real command keeps the
// expectation right if the order of the alternatives changes.
std::size_t set_plugin_instrument_kind() {
  return audio::AudioCommand(audio::AudioCommand::SetPluginInstrumentProcessor{}).index();
}

TEST(PluginEditorHandover, ClapInstrumentEditorOpensWhenTheGateIsReady) {
  WindowRig w;
  const PluginEditorTarget target = PluginEditorTarget::InstrumentGenerator{5};
  w.app.plugin_request_queues.open.push_back(target);
  w.ui.frame(w.frame());  // frame 1: the source leaves the engine, the gate is asked
  EXPECT_EQ(w.rig.audio_command_kinds(), (std::vector<std::size_t>{set_plugin_instrument_kind()}));
  // The gate is asked by instrument id, 5, not by the instrument's position 0.
  EXPECT_EQ(w.gate->active_suspend(), 5u);
  EXPECT_TRUE(w.app.pending_native_editor);
  w.ui.frame(w.frame());  // frame 2: still waiting
  EXPECT_TRUE(w.app.pending_native_editor);
  EXPECT_TRUE(w.app.plugin_editors->needs_native_embed(target));
  // The test itself reports that the source was dropped. Without this call the wait would go on to
  // its limit, which is frame 120 for a CLAP instrument.
  w.gate->mark_dropped();
  w.ui.frame(w.frame());  // frame 3: ready -> requested, window shown (no parent: parameter view)
  EXPECT_FALSE(w.app.pending_native_editor);
  EXPECT_TRUE(w.open_set->contains(5));
  // Either result passes: the editor window with its close button, or the parameter panel used as
  // a fallback. ImGui builds the window's identity from the part after "###", so the visible title
  // may change without making it a new window.
  EXPECT_TRUE(w.ui.has_item("#CLOSE", "Instrument Plugin Editor — ch 5###plugin_editor_InstrumentGenerator(5)") ||
              w.app.plugin_editors->has_parameter_panel(target));
}

TEST(PluginEditorHandover, NonClapInstrumentOpensOnTheSeventhFrameAndAReplacedRequestGetsItsSourceBack) {
  WindowRig w;
  // The catalogue entry and the slot's id change together. Both the path and the tag now say VST3,
  // so the instrument takes the fixed wait instead of the gate.
  w.rig.document->lock()->plugin_manager.descriptors = {descriptor("/p/synth.vst3", {"VST3"})};
  w.rig.document->lock()->instruments[0].plugin_instrument->descriptor_id = "/p/synth.vst3";
  model::Instrument other;
  other.id = 6;
  other.plugin_instrument = slot("/p/synth.vst3");
  w.rig.document->lock()->instruments.push_back(other);

  w.app.plugin_request_queues.open.push_back(PluginEditorTarget::InstrumentGenerator{6});
  w.ui.frame(w.frame());
  EXPECT_TRUE(w.open_set->contains(6));
  // The second request arrives while instrument 6 is still on its first waiting frames. There is
  // one pending editor, so instrument 5 takes its place.
  w.app.plugin_request_queues.open.push_back(PluginEditorTarget::InstrumentGenerator{5});
  w.ui.frame(w.frame());  // frame 1 of instrument 5; instrument 6 is given up
  EXPECT_FALSE(w.open_set->contains(6));
  // This covers both frames since the rig emptied the queue. The single command with scope 0x0c is
  // what gives instrument 6 its source back.
  const auto reloads = w.rig.transport_commands();
  ASSERT_EQ(reloads.size(), 1u);
  EXPECT_EQ(reloads[0].scope, 0x0c);
  EXPECT_EQ(w.gate->active_suspend(), std::nullopt);  // not CLAP: no gate request
  // The count starts at 2 because the frame that took up the request was the first. Frames 2 to 6
  // must still wait, and the seventh opens the editor.
  for (int frame = 2; frame <= 6; ++frame) {
    w.ui.frame(w.frame());
    EXPECT_TRUE(w.app.pending_native_editor) << frame;
  }
  w.ui.frame(w.frame());  // frame 7
  EXPECT_FALSE(w.app.pending_native_editor);
  EXPECT_FALSE(w.app.plugin_editors->needs_native_embed(PluginEditorTarget::InstrumentGenerator{5}));
}

TEST(PluginEditorWindows, InsertSlotEditorShowsAtOnceWithoutHandover) {
  WindowRig w;
  const PluginEditorTarget target = slot_target(PluginRackTarget::Instrument{5}, 0);
  w.app.plugin_request_queues.open.push_back(target);
  w.ui.frame(w.frame());
  // An insert does not have to leave the engine first, so no audio command is sent and no wait
  // begins.
  EXPECT_TRUE(w.rig.audio_command_kinds().empty());
  EXPECT_FALSE(w.app.pending_native_editor);
  // Without a window handle the editor falls back to the parameter view.
  EXPECT_TRUE(w.app.plugin_editors->has_parameter_panel(target));
}

TEST(PluginWindows, UnloadConfirmationFromTheRackRemovesTheGenerator) {
  WindowRig w;
  w.app.show_instrument_rack = true;
  w.rig.document->lock()->selected_instrument = 0;
  // The collapsed set is keyed by instrument id, here 5, while selected_instrument above is a
  // position, here 0.
  w.app.instrument_rack.collapsed.insert(5);
  w.ui.frames(2, w.frame());
  // The rack and the confirmation both have a button named "Unload". The window name in the last
  // argument decides which one is clicked.
  ASSERT_TRUE(w.ui.click("Unload", w.frame(), ImGuiMouseButton_Left, "ws_instrument_rack"));
  ASSERT_TRUE(w.app.pending_unload);
  EXPECT_EQ(w.app.pending_unload->label, "Unload plugin instrument \"synth\"?");
  w.ui.frames(2, w.frame());
  // Cancel: nothing happens.
  ASSERT_TRUE(w.ui.click("Cancel", w.frame(), ImGuiMouseButton_Left, "Unload plugin?"));
  EXPECT_FALSE(w.app.pending_unload);
  EXPECT_TRUE(w.rig.document->lock()->instruments[0].plugin_instrument);
  // Empties the queue after the cancelled round, so the commands read at the end belong to the
  // confirmed unload.
  w.rig.transport_commands();

  ASSERT_TRUE(w.ui.click("Unload", w.frame(), ImGuiMouseButton_Left, "ws_instrument_rack"));
  w.ui.frames(2, w.frame());
  ASSERT_TRUE(w.ui.click("Unload", w.frame(), ImGuiMouseButton_Left, "Unload plugin?"));
  EXPECT_FALSE(w.app.pending_unload);
  EXPECT_FALSE(w.rig.document->lock()->instruments[0].plugin_instrument);
  EXPECT_EQ(w.rig.status(), "Unloaded — Unload plugin instrument \"synth\"");
  const auto commands = w.rig.transport_commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().scope, 0x0c);
}

TEST(PluginWindows, ParameterWindowStoresAndSendsTheValue) {
  WindowRig w;
  const PluginSlotKey key{PluginRackTarget::Instrument{5}, 0};
  {
    // The lock ends with this block, before the frames below are drawn and need the document
    // themselves.
    auto doc = w.rig.document->lock();
    auto& params = doc->instruments[0].plugin_inserts[0].params;
    // The first parameter has id 17, no name and no display text; the second has the smaller id 3.
    // The first slider must therefore follow the stored order, and the id that is sent must not be
    // the list position.
    params.push_back(model::PluginParamSnapshot{17, "", 0.25, std::nullopt});
    params.push_back(model::PluginParamSnapshot{3, "Cutoff", 0.5, "1.2 kHz"});
  }
  // The slot is registered under the same key that peek_clap_pending reads at the end.
  w.controls->register_clap_slot(key);
  w.app.plugin_request_queues.parameters.push_back(PluginEditorTarget::Slot{key});
  w.ui.frames(3, w.frame());
  const std::string window = "Plugin Parameters — slot 1###plugin_params_Slot(Instrument(5), 0)";
  const auto sliders = w.ui.find_items("##value", window);
  ASSERT_EQ(sliders.size(), 2u);
  // Ctrl+click types a value into the first slider.
  w.ui.key_down(GLFW_KEY_LEFT_CONTROL);
  w.ui.click_at(sliders[0].center(), w.frame());
  w.ui.key_up(GLFW_KEY_LEFT_CONTROL);
  w.ui.frame(w.frame());
  // Ctrl+A selects the old text in the field, so that the typed 0.75 replaces it instead of being
  // added to it. Enter then commits the value.
  w.ui.press_key(GLFW_KEY_A, w.frame(), {GLFW_KEY_LEFT_CONTROL});
  w.ui.type_text("0.75");
  w.ui.frame(w.frame());
  w.ui.press_key(GLFW_KEY_ENTER, w.frame());
  w.ui.frame(w.frame());
  EXPECT_EQ(w.rig.document->lock()->instruments[0].plugin_inserts[0].params[0].normalized, 0.75);
  // The edit has to arrive twice: in the document, and in the registry as one pending value
  // addressed by parameter id 17. 0.75 has an exact binary form, so comparing for equality is
  // sound.
  const auto pending = w.controls->peek_clap_pending(key);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].param_id, 17u);
  EXPECT_EQ(pending[0].value, 0.75);
}

}  // namespace
