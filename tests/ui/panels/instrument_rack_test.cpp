/*
 * Drives the instrument rack's strips over headless ImGui frames and checks what each strip
 * reports back. The Rack scene draws three strips per frame and keeps the StripAction of each; a
 * test moves the mouse or types, then reads the actions and the instruments that were edited in
 * place. Values such as volume, mute and sample are written directly into the instrument, while
 * requests such as moving, loading or freezing are just reported. Actions last for one frame, so
 * they must be read before the next one is drawn.
 */
#include "ui/panels/instrument_rack.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/imgui_fixture.hpp"
#include "support/logged_text.hpp"

namespace quorindel::ui::panels {
namespace {

using testing::ImGuiFixture;

model::PluginDescriptor descriptor(std::string id, model::PluginCategory category) {
  model::PluginDescriptor d;
  // Assignment runs from right to left: path takes over the string and id is then copied from it,
  // so both hold the same text.
  d.id = d.path = std::move(id);
  d.category = category;
  return d;
}

model::HostedPlugin slot(std::string id) {
  model::HostedPlugin h;
  h.descriptor_id = std::move(id);
  return h;
}
using testing::LoggedText;

// Three instruments drawn as strips in one window; the actions of the last
// frame are kept per strip.
struct Rack {
  ImGuiFixture ui;
  InstrumentRackUi rack;
  std::vector<model::Instrument> instruments;
  std::vector<std::string> samples{"kick", "snare"};
  std::vector<model::PluginDescriptor> catalogue;
  std::vector<StripAction> actions;
  StripPluginHooks hooks;
  // The hooks are passed to the strips when this is set; otherwise they get a null pointer, which
  // is how the tests cover a rack without plug-in support.
  bool with_hooks = false;
  LoggedText shown;

  Rack() {
    // The ids 10 to 12 differ from the positions 0 to 2, so a mix-up of the two shows up in the
    // checks.
    for (std::uint64_t id : {10u, 11u, 12u}) {
      model::Instrument inst;
      inst.id = id;
      inst.name = "Inst " + std::to_string(id);
      instruments.push_back(inst);
    }
  }

  ImGuiFixture::Draw draw() {
    // The closure keeps a pointer to this Rack and reads its fields on each frame. Changes a test
    // makes between frames therefore take effect in the next one, and the Rack must stay where it
    // is while the closure is used.
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 780));
      ImGui::Begin("Rack");
      shown.begin();
      // Emptied on each frame, so actions[i] belongs to strip i in the latest frame and an old
      // request cannot be mistaken for a new one.
      actions.clear();
      for (std::size_t i = 0; i < instruments.size(); ++i) {
        actions.push_back(rack.draw_strip(i, instruments[i], false, samples, instruments.size(), catalogue,
                                          with_hooks ? &hooks : nullptr));
      }
      shown.end();
      ImGui::End();
    };
  }

  void settle() { ui.frames(2, draw()); }

  // The item with `label` in the strip of instrument `position`.
  testing::ImGuiItem nth(std::string_view label, std::size_t position) {
    const auto items = ui.find_items(label, "Rack");
    // Indexing by position works if every strip shows the item exactly once. When one strip hides
    // it, as a collapsed strip does with "Vol", the positions would shift, so this throws instead.
    if (items.size() != instruments.size()) throw std::runtime_error("expected one per strip: " + std::string(label));
    return items[position];
  }

  // Clicks the item and gives the action of that strip in the release frame.
  StripAction click(std::string_view label, std::size_t position) {
    ui.click_at(nth(label, position).center(), draw());
    return actions[position];
  }
};

// Pairs and indices are positions in the list, not ids: the last strip gives 2, not 12. The strip
// reports a swap without doing it, so the order stays the same from one click to the next.
TEST(InstrumentRackStrip, MoveButtonsSwapWithNeighboursButNotPastTheEnds) {
  Rack r;
  r.settle();
  EXPECT_FALSE(r.click("▲", 0).swap);
  EXPECT_FALSE(r.click("▼", 2).swap);
  EXPECT_EQ(r.click("▲", 1).swap, (std::pair<std::size_t, std::size_t>{1, 0}));
  EXPECT_EQ(r.click("▼", 1).swap, (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ(r.click("Scale…", 2).edit_scale, 2u);
}

TEST(InstrumentRackStrip, ButtonsReportTheirRequests) {
  Rack r;
  r.settle();
  EXPECT_TRUE(r.click("###strip_name", 1).select);
  EXPECT_TRUE(r.click("Save preset", 0).save_preset);
  EXPECT_TRUE(r.click("Load preset", 0).load_preset);
  const StripAction mute = r.click("M", 2);
  EXPECT_TRUE(mute.channel_changed);
  EXPECT_TRUE(r.instruments[2].is_muted);
  const StripAction solo = r.click("S", 2);
  EXPECT_TRUE(solo.channel_changed);
  EXPECT_TRUE(r.instruments[2].is_solo);
  // Solo touches the channel alone. The sample test below shows the other case, where both flags
  // are set.
  EXPECT_FALSE(solo.chain_changed);
}

TEST(InstrumentRackStrip, CollapsingShowsOnlyTheHeaderWithTheCompactVolume) {
  Rack r;
  r.settle();
  EXPECT_EQ(r.ui.find_items("Vol", "Rack").size(), 3u);
  EXPECT_TRUE(r.ui.find_items("##volume_compact", "Rack").empty());
  r.click("###expand", 1);
  r.ui.frame(r.draw());
  // The collapsed state is kept by instrument id, so 11 means the strip at position 1.
  EXPECT_TRUE(r.rack.is_collapsed(11));
  EXPECT_EQ(r.ui.find_items("Vol", "Rack").size(), 2u);
  EXPECT_EQ(r.ui.find_items("##volume_compact", "Rack").size(), 1u);
  r.ui.click_at(r.nth("###expand", 1).center(), r.draw());
  r.ui.frame(r.draw());
  EXPECT_FALSE(r.rack.is_collapsed(11));
  EXPECT_EQ(r.ui.find_items("Vol", "Rack").size(), 3u);
}

TEST(InstrumentRackStrip, TypedVolumeAndPanKeepTheStoredRangeAndDrawingChangesNothing) {
  Rack r;
  r.instruments[1].volume = 3.0f;  // within the stored range, beyond the slider's
  r.settle();
  EXPECT_EQ(r.instruments[1].volume, 3.0f);
  struct Case {
    const char* label;
    const char* typed;
    // A pointer to member lets one loop check different fields of the instrument.
    float model::Instrument::*field;
    float stored;
  };
  for (const Case& c : {Case{"Vol", "9", &model::Instrument::volume, 4.0f},
                        Case{"Vol", "2.5", &model::Instrument::volume, 2.5f},
                        Case{"Pan", "-7", &model::Instrument::pan, -1.0f}}) {
    // Ctrl with a click turns an ImGui slider into a text field. The key is released again before
    // typing, so that it does not turn the characters into shortcuts.
    r.ui.key_down(GLFW_KEY_LEFT_CONTROL);
    r.ui.click_at(r.nth(c.label, 0).center(), r.draw());
    r.ui.key_up(GLFW_KEY_LEFT_CONTROL);
    r.ui.frame(r.draw());
    // Selects the old text, so that what is typed replaces it instead of being inserted into it.
    r.ui.press_key(GLFW_KEY_A, r.draw(), {GLFW_KEY_LEFT_CONTROL});
    r.ui.type_text(c.typed);
    r.ui.frame(r.draw());
    r.ui.press_key(GLFW_KEY_ENTER, r.draw());
    r.ui.frames(2, r.draw());
    // A typed 9 is held at 4 and a typed -7 at -1, while 2.5 is stored as it is. The two volume
    // cases run on the same instrument, so the second also replaces the 4 left by the first.
    EXPECT_EQ(r.instruments[0].*c.field, c.stored) << c.label << " typed " << c.typed;
  }
}

TEST(InstrumentRackStrip, SendDragChangesTheLevelAndTheChannel) {
  Rack r;
  r.settle();
  r.ui.drag(r.nth("##S1", 0).center(), ImVec2(r.nth("##S1", 0).center().x + 30.0f, r.nth("##S1", 0).center().y),
            r.draw(), 3);
  EXPECT_GT(r.instruments[0].send_levels[0], 0.0f);
  EXPECT_LE(r.instruments[0].send_levels[0], 1.0f);
  // The release frame no longer moves it; a moving frame reported the change.
  Rack again;
  again.settle();
  const ImVec2 from = again.nth("##S2", 1).center();
  again.ui.move_mouse(from);
  again.ui.frame(again.draw());
  again.ui.mouse_down();
  again.ui.frame(again.draw());
  again.ui.move_mouse(ImVec2(from.x + 40.0f, from.y));
  // The check has to come after this moving frame and before the release, because the actions are
  // replaced on each draw.
  again.ui.frame(again.draw());
  EXPECT_TRUE(again.actions[1].channel_changed);
  EXPECT_GT(again.instruments[1].send_levels[1], 0.0f);
  again.ui.mouse_up();
  again.ui.frame(again.draw());
}

TEST(InstrumentRackStrip, SampleComboShowsNoneForMissingSamplesAndPicksOne) {
  EXPECT_EQ(strip_sample_text(std::nullopt, std::vector<std::string>{"a"}), "None");
  // The sample is an index into the list: 5 lies past the end of a list of one, and reads the same
  // as no sample.
  EXPECT_EQ(strip_sample_text(5, std::vector<std::string>{"a"}), "None");
  EXPECT_EQ(strip_sample_text(0, std::vector<std::string>{"a"}), "a");
  Rack r;
  r.instruments[0].sample_id = 7;  // past the end
  r.settle();
  EXPECT_TRUE(r.shown.contains("None"));
  // The label of the combo ends in the instrument's id, so this opens the one of the first strip.
  r.ui.click("##rack_sample_10", r.draw());
  r.ui.frames(2, r.draw());
  const auto rows = r.ui.find_items("##sample");
  // The rows counted here are the two samples, so rows[1] is index 1, "snare".
  ASSERT_EQ(rows.size(), 2u);
  r.ui.click_at(rows[1].center(), r.draw());
  EXPECT_EQ(r.instruments[0].sample_id, model::SampleId{1});
  EXPECT_TRUE(r.actions[0].channel_changed);
  EXPECT_TRUE(r.actions[0].chain_changed);
}

// The menu depends on is_frozen: a frozen track offers unfreezing in place of both freezing and
// bouncing.
TEST(InstrumentRackStrip, ContextMenuOffersFreezeOrUnfreeze) {
  Rack r;
  r.instruments[1].is_frozen = true;
  r.settle();
  EXPECT_TRUE(r.shown.contains("Inst 11 ❄"));
  r.ui.click_at(r.nth("###strip_name", 1).center(), r.draw(), ImGuiMouseButton_Right);
  // The extra frame lets the popup opened by the right click be drawn before its entries are
  // looked up.
  r.ui.frame(r.draw());
  EXPECT_TRUE(r.ui.has_item("Unfreeze track"));
  EXPECT_FALSE(r.ui.has_item("Freeze Track"));
  EXPECT_FALSE(r.ui.has_item("Bounce to Audio"));
  r.ui.click("Unfreeze track", r.draw());
  EXPECT_TRUE(r.actions[1].unfreeze);

  r.ui.click_at(r.nth("###strip_name", 0).center(), r.draw(), ImGuiMouseButton_Right);
  r.ui.frame(r.draw());
  EXPECT_TRUE(r.ui.has_item("Bounce to Audio"));
  EXPECT_FALSE(r.ui.has_item("Unfreeze track"));
  r.ui.click("Freeze Track", r.draw());
  EXPECT_TRUE(r.actions[0].freeze);
  r.ui.frame(r.draw());
  EXPECT_FALSE(r.ui.has_item("Freeze Track"));  // the menu closed
}

TEST(InstrumentRackStrip, InsertSectionOnlyWithItsHookAndHintWhenEmpty) {
  Rack r;
  r.settle();
  EXPECT_FALSE(r.shown.contains("FX Inserts (VST3 / CLAP):"));
  r.with_hooks = true;
  bool report = false;
  // Stands in for the section that draws the inserts, and its result says whether they changed.
  // The flag report is captured by reference, so switching it on later affects the next frame, and
  // the strips with empty lists still return false.
  r.hooks.insert_rows = [&](std::vector<model::HostedPlugin>& inserts, std::uint64_t) { return report && !inserts.empty(); };
  r.instruments[2].plugin_inserts.push_back(slot("/p/a.clap"));
  r.settle();
  EXPECT_TRUE(r.shown.contains("FX Inserts (VST3 / CLAP):"));
  const std::size_t hints = r.ui.find_items(kEmptyInsertsHint, "Rack").size();
  EXPECT_EQ(hints, 2u);  // the two strips without inserts
  report = true;
  r.ui.frame(r.draw());
  EXPECT_FALSE(r.actions[0].chain_changed);
  // The hook's answer reaches just the strip whose list it was asked about.
  EXPECT_TRUE(r.actions[2].chain_changed);
}

// The role of a drop follows the plug-in's category, with Both counted as an effect, and Shift
// turns an effect into an instrument. The role then decides the target: an instrument becomes the
// source of the strip, an effect goes to its inserts.
TEST(InstrumentRackStrip, DropAndQuickLoadGiveRoleAndTarget) {
  const model::PluginDescriptor fx = descriptor("/p/fx.vst3", model::PluginCategory::Effect);
  const model::PluginDescriptor synth = descriptor("/p/synth.clap", model::PluginCategory::Instrument);
  const model::PluginDescriptor both = descriptor("/p/both.clap", model::PluginCategory::Both);
  using plugins::PluginLoadRole;
  using plugins::PluginRackTarget;
  struct Case {
    const model::PluginDescriptor* d;
    bool shift;
    PluginLoadRole role;
    PluginRackTarget target;
  };
  const Case cases[] = {
      {&fx, false, PluginLoadRole::Effect, PluginRackTarget::Instrument{4}},
      {&fx, true, PluginLoadRole::Instrument, PluginRackTarget::InstrumentSource{4}},
      {&synth, false, PluginLoadRole::Instrument, PluginRackTarget::InstrumentSource{4}},
      {&both, false, PluginLoadRole::Effect, PluginRackTarget::Instrument{4}},
  };
  for (const Case& c : cases) {
    const StripPluginLoad load = strip_drop_load(*c.d, 4, c.shift);
    EXPECT_EQ(load.role, c.role) << c.d->id << c.shift;
    EXPECT_EQ(load.target, c.target) << c.d->id << c.shift;
    EXPECT_EQ(load.descriptor, *c.d);
  }

  // Through the hooks: a dropped id missing from the catalogue loads nothing;
  // a quick-load pick targets the instrument for either role.
  Rack r;
  r.catalogue = {synth};
  r.with_hooks = true;
  std::optional<std::string> dropped;
  std::optional<std::pair<model::PluginDescriptor, PluginLoadRole>> picked;
  // The exchange hands the value out once and leaves the optional empty. The strips are drawn in
  // order, so the first one takes the drop and the others find nothing.
  r.hooks.drop_zone = [&] { return std::exchange(dropped, std::nullopt); };
  r.hooks.quick_load = [&] { return std::exchange(picked, std::nullopt); };
  r.settle();
  dropped = "/p/gone.clap";
  r.ui.frame(r.draw());
  EXPECT_FALSE(r.actions[0].plugin_load);
  dropped = "/p/synth.clap";
  r.ui.frame(r.draw());
  ASSERT_TRUE(r.actions[0].plugin_load);
  // The target holds the instrument's id 10, not its position 0.
  EXPECT_EQ(r.actions[0].plugin_load->target, PluginRackTarget{PluginRackTarget::InstrumentSource{10}});
  picked = std::pair{synth, PluginLoadRole::Instrument};
  r.ui.frame(r.draw());
  ASSERT_TRUE(r.actions[0].plugin_load);
  EXPECT_EQ(r.actions[0].plugin_load->role, PluginLoadRole::Instrument);
  // Here the quick load differs from a drop: the role is Instrument, yet the target is still the
  // plain Instrument and not the InstrumentSource.
  EXPECT_EQ(r.actions[0].plugin_load->target, PluginRackTarget{PluginRackTarget::Instrument{10}});
}

TEST(InstrumentRackStrip, PluginInstrumentLabelOnlyWithAGenerator) {
  Rack r;
  r.instruments[1].plugin_instrument = slot("/p/s.clap");
  r.settle();
  const std::string& text = r.shown.text();
  // Equal first and last positions mean that the text occurs at most once. They are also equal
  // when it is missing, so the next check is needed to rule that out.
  EXPECT_EQ(text.find("Plugin Inst"), text.rfind("Plugin Inst"));
  EXPECT_NE(text.find("Plugin Inst"), std::string::npos);
}

}  // namespace
}  // namespace quorindel::ui::panels
