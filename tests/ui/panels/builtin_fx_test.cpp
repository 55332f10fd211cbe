// The built-in effect editors: names, tempo sync, add-button parameters per
// host, and the editors driven over real headless frames.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "support/imgui_fixture.hpp"
#include "ui/panels/builtin_fx.hpp"

namespace quorindel::ui::panels {
namespace {

using model::EffectKind;
using testing::ImGuiFixture;

// The two lists are parallel, so a new kind needs its entry at the same place in both. The loop
// runs over kinds, so a kind left out of that list goes unchecked.
TEST(BuiltinFxNames, DisplayNamesInVariantOrder) {
  const std::vector<std::string> expected{"Gain",      "Low Pass", "Delay",      "Distortion", "SC Ducker",
                                          "Reverb",    "EQ 3-Band", "Compressor", "Chorus",    "Pitch Correction"};
  std::vector<EffectKind> kinds{EffectKind::Gain{},   EffectKind::LowPass{},         EffectKind::Delay{},
                                EffectKind::Distortion{}, EffectKind::SidechainDucker{}, EffectKind::Reverb{},
                                EffectKind::Eq3{},    EffectKind::Compressor{},      EffectKind::Chorus{},
                                EffectKind::Autotune{}};
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(effect_kind_display_name(kinds[i]), expected[i]);
}

// The time is beats × 60000 / tempo: one beat at 120 BPM is 500 ms, four beats at 30 BPM are 8000
// ms. A tempo below 1 is raised to 1, and a result below 1 ms is raised to 1 ms.
TEST(BuiltinFxDelaySync, NoteValuesAtTempo) {
  EXPECT_FLOAT_EQ(synced_delay_ms(1.0f, 120.0f), 500.0f);
  // A third of 500 ms is 166.667, and the expected value is rounded, hence the tolerance.
  EXPECT_NEAR(synced_delay_ms(1.0f / 3.0f, 120.0f), 166.7f, 0.05f);
  EXPECT_FLOAT_EQ(synced_delay_ms(4.0f, 30.0f), 8000.0f);  // beyond the Time knob's range, kept
  EXPECT_FLOAT_EQ(synced_delay_ms(1.0f, 0.0f), 60000.0f);  // tempo 0 counts as 1 BPM
  // NaN has to end at the same 1 BPM floor as zero. A maximum taken with its operands the wrong
  // way round would pass NaN on into the delay time.
  EXPECT_FLOAT_EQ(synced_delay_ms(1.0f, NAN), 60000.0f);
  // A quarter beat at this tempo works out at 0.15 ms, so the lower limit decides the result.
  EXPECT_FLOAT_EQ(synced_delay_ms(0.25f, 100000.0f), 1.0f);  // never below 1 ms
  // Matching uses a tolerance, because thirds have no exact float: 0.3334 is about 0.00007 away
  // from the note value and still counts as that note.
  EXPECT_TRUE(sync_note_selected(0.3334f, 1.0f / 3.0f));
  EXPECT_FALSE(sync_note_selected(0.75f, 0.5f));
  // 0.75 beats matches none of the offered notes, so no note would show as selected. The value
  // remains usable all the same: the tempo sync test below gets 375 ms from it.
  for (const SyncNoteValue& note : kDelaySyncNotes) EXPECT_FALSE(sync_note_selected(0.75f, note.beats)) << note.label;
}

// Keeps the order of the table, so comparing the whole vector checks which buttons exist and also
// where they stand.
std::vector<std::string> labels_of(EffectAddHost host) {
  std::vector<std::string> out;
  for (const EffectAddButton& b : effect_add_buttons(host)) out.emplace_back(b.label);
  return out;
}

// The reference points into the range that effect_add_buttons gives, so this relies on the buttons
// outliving the call. An unknown label throws, which fails the test instead of comparing some
// other button.
const EffectAddButton& button_of(EffectAddHost host, std::string_view label) {
  for (const EffectAddButton& b : effect_add_buttons(host)) {
    if (label == b.label) return b;
  }
  throw std::runtime_error("no button " + std::string(label));
}

// Whole lists are compared, so an added, missing or moved button fails. The master has no ducker
// button, and a send offers just the delay and the pitch correction.
TEST(BuiltinFxAddButtons, EveryHostOffersItsButtonsInTableOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(labels_of(EffectAddHost::InstrumentStrip), (V{"+Gain", "+LP", "+Delay", "+Dist", "+SC Duck", "+Tune"}));
  EXPECT_EQ(labels_of(EffectAddHost::Bus), (V{"+Gain", "+LP", "+Delay", "+Dist", "+SC Duck", "+Tune"}));
  EXPECT_EQ(labels_of(EffectAddHost::Master), (V{"+Gain", "+LP", "+Delay", "+Dist", "+Tune"}));
  EXPECT_EQ(labels_of(EffectAddHost::Send), (V{"+Delay", "+Tune"}));
  EXPECT_EQ(labels_of(EffectAddHost::InstrumentRack), (V{"+Gain", "+LP", "+Delay", "+Dist", "+SC Duck", "+Rev", "+EQ",
                                                         "+Comp", "+Chorus", "+Tune"}));
}

// The same label stands for different parameters depending on the host. For example, "+Delay"
// starts at 120 ms on an instrument strip but at 180 ms in the instrument rack, and "+LP" starts
// at 6000 on the master but at 800 on a bus.
TEST(BuiltinFxAddButtons, ParametersDifferByHost) {
  using H = EffectAddHost;
  struct Case {
    H host;
    const char* label;
    EffectKind kind;
  };
  const Case cases[] = {
      {H::InstrumentStrip, "+SC Duck", EffectKind::SidechainDucker{0.15f, 0.6f, 5.0f, 120.0f}},
      {H::Bus, "+SC Duck", EffectKind::SidechainDucker{0.15f, 0.5f, 5.0f, 100.0f}},
      {H::InstrumentRack, "+SC Duck", EffectKind::SidechainDucker{0.2f, 0.8f, 5.0f, 120.0f}},
      {H::InstrumentStrip, "+Delay", EffectKind::Delay{120.0f, 0.3f, 0.35f, false, 1.0f}},
      {H::Master, "+Delay", EffectKind::Delay{120.0f, 0.25f, 0.3f, false, 1.0f}},
      {H::Send, "+Delay", EffectKind::Delay{120.0f, 0.3f, 0.4f, false, 1.0f}},
      {H::InstrumentRack, "+Delay", EffectKind::Delay{180.0f, 0.3f, 0.35f, false, 1.0f}},
      {H::Master, "+LP", EffectKind::LowPass{6000.0f, 0.1f}},
      {H::Bus, "+LP", EffectKind::LowPass{800.0f, 0.2f}},
      {H::Master, "+Dist", EffectKind::Distortion{1.2f, 0.35f}},
      {H::InstrumentRack, "+Dist", EffectKind::Distortion{1.8f, 0.5f}},
      {H::InstrumentRack, "+Chorus", EffectKind::Chorus{0.8f, 6.0f, 0.4f}},
      {H::InstrumentRack, "+Comp", EffectKind::Compressor{0.25f, 4.0f, 5.0f, 80.0f, 1.0f}},
      {H::Send, "+Tune", EffectKind::Autotune{50.0f, 100.0f, 8.0f, 0.75f, 0.0f, model::AutotuneSnapMode::ScaleOnly,
                                              440.0f, false}},
  };
  for (const Case& c : cases) {
    const model::EffectModel slot = new_effect_slot(button_of(c.host, c.label));
    EXPECT_EQ(slot.kind, c.kind) << c.label << " host " << static_cast<int>(c.host);
    EXPECT_TRUE(slot.enabled);
    // This holds for the ducker too: its button sets levels and times but leaves the source to be
    // chosen later.
    EXPECT_TRUE(slot.sidechain_source.is_none());
  }
}

// Draws one effect editor and one add row in a single window. The editor changes kind in place and
// the add row appends to chain, so tests read the results straight from these fields. The flags
// changed and added are overwritten by each draw and describe the latest frame alone.
struct EditorScene {
  explicit EditorScene(EffectKind k, EffectAddHost h = EffectAddHost::Bus) : kind(k), host(h) {}
  EffectKind kind;
  float bpm = 120.0f;
  bool changed = false;
  model::EffectChain chain;
  EffectAddHost host = EffectAddHost::Bus;
  bool added = false;
  void draw() {
    // Position and size are forced on each frame, so an item keeps its place and a point taken
    // from one frame can be used for the mouse in the next.
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(700, 700), ImGuiCond_Always);
    ImGui::Begin("Editor");
    changed = draw_effect_kind(kind, bpm);
    added = draw_effect_add_row(host, chain);
    ImGui::End();
  }
};

TEST(EffectEditor, DelayTempoSyncSetsTheTimeFromTheTempoOnlyWhenAsked) {
  ImGuiFixture ui;
  EditorScene scene(EffectKind::Delay{.delay_ms = 250.0f, .sync_beats = 0.75f});
  auto draw = [&] { scene.draw(); };
  // This reference points into the variant held by scene.kind. It stays valid because the editor
  // changes fields of the current alternative; assigning another kind to the scene would break it.
  auto& delay = std::get<EffectKind::Delay>(scene.kind);
  // ImGui finds the window under the mouse from the layout of the previous frame, so the window
  // must have been drawn before anything can be clicked.
  ui.frames(2, draw);
  EXPECT_TRUE(ui.has_item("Time"));
  EXPECT_FALSE(ui.has_item("1/4"));

  ASSERT_TRUE(ui.click("Tempo sync", draw));
  EXPECT_TRUE(delay.tempo_sync);
  // The click both sets the flag and replaces the stored 250 ms at once, without waiting for a
  // note to be picked.
  EXPECT_FLOAT_EQ(delay.delay_ms, 375.0f);  // 0.75 beats at 120 BPM
  // One more frame is drawn before looking, so that the check sees a frame drawn wholly with the
  // switch on.
  ui.frame(draw);
  EXPECT_FALSE(ui.has_item("Time")) << "the note values replace the Time knob";

  bool changed = false;
  // A click spans several frames and scene.changed holds the last one's result, so the flag is
  // gathered over all of them.
  ASSERT_TRUE(ui.click("1/8T", [&] { scene.draw(); changed = changed || scene.changed; }));
  EXPECT_TRUE(changed);
  EXPECT_NEAR(delay.delay_ms, 166.67f, 0.01f);
  EXPECT_FLOAT_EQ(delay.sync_beats, 1.0f / 3.0f);

  scene.bpm = 0.0f;
  ASSERT_TRUE(ui.click("1/4", draw));
  // Tempo 0 counts as 1 BPM here too, so one beat becomes 60000 ms.
  EXPECT_FLOAT_EQ(delay.delay_ms, 60000.0f);
  scene.bpm = 90.0f;  // a later tempo change leaves the time alone
  ui.frames(2, draw);
  // One beat at 90 BPM would be about 667 ms. The unchanged 60000 shows that drawing does not
  // recompute the time; a click on a note or on the switch does.
  EXPECT_FLOAT_EQ(delay.delay_ms, 60000.0f);

  ASSERT_TRUE(ui.click("Tempo sync", draw));
  EXPECT_FALSE(delay.tempo_sync);
  EXPECT_FLOAT_EQ(delay.delay_ms, 60000.0f) << "switching off keeps the last computed time";
  ui.frame(draw);
  EXPECT_TRUE(ui.has_item("Time"));
}

// Covers both sides of the range handling: a stored value outside the knob's range survives
// drawing, and is brought into the range by the first drag that moves it.
TEST(EffectEditor, KnobDragEditsTheFieldAndOutOfRangeValuesWaitForTheDrag) {
  ImGuiFixture ui;
  EditorScene scene(EffectKind::LowPass{.cutoff = 50000.0f, .resonance = 0.2f});
  auto draw = [&] { scene.draw(); };
  ui.frames(3, draw);
  auto& lp = std::get<EffectKind::LowPass>(scene.kind);
  EXPECT_FLOAT_EQ(lp.cutoff, 50000.0f) << "drawing alone keeps a stored out-of-range value";
  EXPECT_FALSE(scene.changed);
  const ImVec2 c = ui.item("Res").center();
  ui.drag(c, ImVec2(c.x, c.y - 20.0f), draw, 2);
  // A drag of 200 pixels covers the whole range, and moving up raises the value. Here 20 pixels
  // add a tenth of the 0.95 span, so 0.2 becomes 0.295.
  EXPECT_NEAR(lp.resonance, 0.2f + 0.95f * 0.1f, 1e-5f);
  const ImVec2 cutoff = ui.item("Cutoff").center();
  ui.drag(cutoff, ImVec2(cutoff.x, cutoff.y + 10.0f), draw, 1);
  // 50000 − 999 is still above the range: the first dragged frame clamps it.
  EXPECT_FLOAT_EQ(lp.cutoff, 20000.0f);
  ui.frames(30, draw);  // past the double-click time
  ui.drag(cutoff, ImVec2(cutoff.x, cutoff.y + 10.0f), draw, 1);
  // The drag now starts inside the range, so nothing is clamped: 10 pixels down take 5% of the
  // 19980 span, which is 999, and leave 19001.
  EXPECT_FLOAT_EQ(lp.cutoff, 20000.0f - 19980.0f * 0.05f);
}

// A default Autotune starts with ScaleOnly and offline_hq off, so each click below has to make a
// real change to pass.
TEST(EffectEditor, PitchCorrectionSnapAndQuality) {
  ImGuiFixture ui;
  EditorScene scene(EffectKind::Autotune{});
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  for (const char* knob : {"Speed", "Amount", "Human", "Formant", "F.Shift", "Ref A"}) EXPECT_TRUE(ui.has_item(knob)) << knob;
  auto& a = std::get<EffectKind::Autotune>(scene.kind);
  ASSERT_TRUE(ui.click("Chromatic", draw));
  EXPECT_EQ(a.snap_mode, model::AutotuneSnapMode::Chromatic);
  ASSERT_TRUE(ui.click("Custom", draw));
  EXPECT_EQ(a.snap_mode, model::AutotuneSnapMode::CustomTuning);
  ASSERT_TRUE(ui.click("HQ offline (Audio Editor)", draw));
  EXPECT_TRUE(a.offline_hq);
}

// Low pass, delay and pitch correction are not in this table because the tests above already look
// up their knobs. A new kind needs a row here or a test of its own.
TEST(EffectEditor, EveryKindDrawsItsKnobs) {
  ImGuiFixture ui;
  struct Case {
    EffectKind kind;
    std::vector<const char*> knobs;
  };
  const std::vector<Case> cases{
      {EffectKind::Gain{}, {"Level"}},
      {EffectKind::Distortion{}, {"Drive", "Mix"}},
      {EffectKind::SidechainDucker{}, {"Thr", "Amt", "Atk", "Rel"}},
      {EffectKind::Reverb{}, {"Room", "Damp", "Mix"}},
      {EffectKind::Eq3{}, {"Low", "Mid", "High", "MidHz"}},
      {EffectKind::Compressor{}, {"Thr", "Ratio", "Atk", "Rel", "Gain"}},
      {EffectKind::Chorus{}, {"Rate", "Depth", "Mix"}},
  };
  for (const Case& c : cases) {
    // A new scene per kind starts from that kind's default values, while the ImGui context is
    // shared by all the cases.
    EditorScene scene(c.kind);
    auto draw = [&] { scene.draw(); };
    ui.frames(2, draw);
    for (const char* knob : c.knobs) EXPECT_TRUE(ui.has_item(knob)) << effect_kind_display_name(c.kind) << " " << knob;
    // Drawing untouched defaults must not count as an edit, or just showing an effect would look
    // like a change by the user.
    EXPECT_FALSE(scene.changed);
  }
}

// Checks that the add row uses the host it was given and appends at the end of the chain.
TEST(EffectEditor, AddRowAppendsTheHostsSlot) {
  ImGuiFixture ui;
  EditorScene scene(EffectKind::Gain{}, EffectAddHost::Bus);
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  EXPECT_FALSE(ui.has_item("+Rev"));
  ASSERT_TRUE(ui.click("+SC Duck", draw));
  ASSERT_EQ(scene.chain.size(), 1u);
  // The bus values 0.5 and 100 differ from the instrument strip's 0.6 and 120, so this also shows
  // that the row took the parameters of its own host.
  EXPECT_EQ(scene.chain[0].kind, (EffectKind{EffectKind::SidechainDucker{0.15f, 0.5f, 5.0f, 100.0f}}));
  ASSERT_TRUE(ui.click("+Tune", draw));
  ASSERT_EQ(scene.chain.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<EffectKind::Autotune>(scene.chain[1].kind));
}

}  // namespace
}  // namespace quorindel::ui::panels
