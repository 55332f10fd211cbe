// The editor manager's bookkeeping, the CLAP editor gate and the open set:
// everything that needs no window and no plug-in.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/clap_editor_gate.hpp"
#include "plugins/editor_manager.hpp"

namespace quorindel::plugins {
namespace {

using T = PluginEditorTarget;
// Slot 2 of bus 7's rack. The equality test changes just the index to 1, so a comparison that
// ignored the index would fail there.
const T kSlot = T::Slot{{PluginRackTarget::Bus{7}, 2}};
const T kGen = T::InstrumentGenerator{3};
// Zero is a real instrument id in these tests. It catches code that treats a zero id as "no
// instrument".
const T kGenZero = T::InstrumentGenerator{0};
// A parent made from zero and null still counts as a parent, unlike the std::nullopt given to
// panel_frame below. The tests that pass it expect a parameter view or a wait, not an embedded
// editor.
const platform::NativeParentWindow kNoSuchWindow = platform::NativeParentWindow::x11(0, nullptr);
// Large enough that the tests passing it get their outcome in one call, where the 79 by 200 panel
// further down is kept waiting.
constexpr EditorPanelRect kBig{0, 0, 400, 300};

// Builds a catalogue with a single entry. A record finds it when its descriptor_id equals the id
// given here; any other id leaves the record without a descriptor.
model::PluginManagerState catalogue_with(std::string id, std::string name, bool native_default = true) {
  model::PluginManagerState m;
  model::PluginDescriptor d;
  // Assignment runs right to left: path takes the moved string, then id is copied from path, so
  // both hold the same text.
  d.id = d.path = std::move(id);
  d.name = std::move(name);
  d.tags = {"CLAP"};
  m.descriptors.push_back(d);
  m.prefer_native_editor_default = native_default;
  return m;
}

TEST(PluginEditorTarget, EqualityOrderHashAndControlKey) {
  EXPECT_EQ(kSlot, (T{T::Slot{{PluginRackTarget::Bus{7}, 2}}}));
  EXPECT_NE(kSlot, (T{T::Slot{{PluginRackTarget::Bus{7}, 1}}}));
  EXPECT_NE(kGen, kGenZero);
  // The slot sorts first although its bus number 7 is greater than the generator's 3, so the
  // payload number alone does not decide the order. Both directions are checked because a strict
  // order must not hold both ways.
  EXPECT_TRUE(kSlot < kGen);
  EXPECT_FALSE(kGen < kSlot);
  EXPECT_NE(std::hash<T>{}(kSlot), std::hash<T>{}(kGen));
  // A generator target has no rack position of its own, so its control key is slot 0 of the
  // InstrumentSource rack with the same id. A slot target keeps its rack and index.
  EXPECT_EQ(control_slot_key(kGen), (PluginSlotKey{PluginRackTarget::InstrumentSource{3}, 0}));
  EXPECT_EQ(control_slot_key(kSlot), (PluginSlotKey{PluginRackTarget::Bus{7}, 2}));
  EXPECT_EQ(to_text(kSlot), "Slot(Bus(7), 2)");
  EXPECT_EQ(to_text(kGen), "InstrumentGenerator(3)");
}

// The gate holds one request. request_suspend makes the id visible through active_suspend, and
// mark_dropped withdraws it and turns poll_ready true. Id 0 must read as a pending request, not as
// the nullopt of an idle gate.
TEST(ClapEditorGate, CyclesThroughRequestedAndServedForEveryIdIncludingZero) {
  auto gate = ClapEditorGate::create();
  EXPECT_EQ(gate->active_suspend(), std::nullopt);
  EXPECT_FALSE(gate->poll_ready());
  // The pass with 9 starts right after a served request, so it also shows that readiness does not
  // carry over to the next request.
  for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{9}}) {
    gate->request_suspend(id);
    EXPECT_EQ(gate->active_suspend(), id);
    EXPECT_FALSE(gate->poll_ready());
    gate->mark_dropped();
    EXPECT_EQ(gate->active_suspend(), std::nullopt);
    EXPECT_TRUE(gate->poll_ready());
  }
  gate->request_suspend(4);
  gate->request_suspend(5);   // a newer request replaces the pending one
  EXPECT_EQ(gate->active_suspend(), 5u);
}

// The set holds the ids of open editors and, apart from them, a list of dropped sources that is
// emptied when taken.
TEST(ClapEditorOpenSet, AddRemoveCopyAndDroppedSources) {
  auto set = ClapEditorOpenSet::create();
  set->add(5);
  set->add(1);
  set->add(5);
  // The 99 must be gone afterwards: copy_into replaces the vector's content and does not append.
  // The second add of 5 leaves a single entry, so one remove is enough and the next returns false.
  std::vector<std::uint64_t> ids{99};
  set->copy_into(ids);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 5}));
  EXPECT_TRUE(set->remove(5));
  EXPECT_FALSE(set->remove(5));
  EXPECT_FALSE(set->contains(5));

  auto gate = ClapEditorGate::create();
  // A handover records its instrument as dropped even when, like 7 and 8 here, the id was not in
  // the set. The last argument decides whether the gate is asked as well, so the gate still names
  // 7 after the call for 8.
  begin_instrument_editor_handover(gate.get(), set.get(), 7, true);
  begin_instrument_editor_handover(gate.get(), set.get(), 8, false);   // VST3: no gate request
  EXPECT_EQ(gate->active_suspend(), 7u);
  clear_clap_editor_open_flag(set.get(), 1);
  set->take_dropped_sources(ids);
  // The ids come back in ascending order, not in the order 7, 8, 1 in which they were dropped. The
  // 5 taken out by plain remove is absent, so remove alone does not report a dropped source.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 7, 8}));
  EXPECT_FALSE(set->contains(1));
  set->take_dropped_sources(ids);
  EXPECT_TRUE(ids.empty());
}

// An empty reason gets a sentence of its own. Other text is put in unchanged, so "boom." keeps its
// full stop and gives two in a row. Text that is already wrapped passes through as it is, which
// lets callers wrap without checking.
TEST(FriendlyEditorError, WrapsOnceAndKeepsTheReason) {
  EXPECT_EQ(friendly_editor_error(""), "Native editor failed to open. Try parameter view.");
  EXPECT_EQ(friendly_editor_error("boom."), "Native editor failed to open: boom.. Try parameter view.");
  const std::string once = friendly_editor_error("CLAP set_parent failed: the plugin refused");
  EXPECT_EQ(once, "Native editor failed to open: CLAP set_parent failed: the plugin refused. Try parameter view.");
  EXPECT_EQ(friendly_editor_error(once), once);
}

TEST(PluginEditorManager, RequestOpenQueuesOnceAndLeavesTheParameterView) {
  PluginEditorManager m;
  m.request_open(kSlot);
  m.request_open(kSlot);
  m.request_open(kGen);
  // A repeated request keeps its first place in the queue. pending() only looks, while
  // take_pending() hands the list over and leaves it empty.
  EXPECT_EQ(m.pending(), (std::vector<T>{kSlot, kGen}));
  EXPECT_EQ(m.take_pending(), (std::vector<T>{kSlot, kGen}));
  EXPECT_TRUE(m.pending().empty());

  m.open_parameter_fallback(kSlot, "Plugin slot not found or empty");
  EXPECT_TRUE(m.has_parameter_panel(kSlot));
  EXPECT_FALSE(m.needs_native_embed(kSlot));
  EXPECT_EQ(m.fallback_notice(kSlot), "Native editor unavailable — showing parameter view.");
  // Asking for the native editor again withdraws the whole fallback: panel, error and notice go
  // together, and the target is queued anew.
  m.request_open(kSlot);
  EXPECT_FALSE(m.has_parameter_panel(kSlot));
  EXPECT_EQ(m.last_error(kSlot), std::nullopt);
  EXPECT_EQ(m.fallback_notice(kSlot), std::nullopt);
  EXPECT_EQ(m.pending(), std::vector<T>{kSlot});

  m.request_parameter_panel(kGen);
  EXPECT_EQ(m.parameter_panel_targets(), std::vector<T>{kGen});
  // A panel that was asked for carries no notice, unlike one opened as a fallback.
  EXPECT_EQ(m.fallback_notice(kGen), std::nullopt);
  m.close(kGen);
  EXPECT_TRUE(m.parameter_panel_targets().empty());
}

TEST(PluginEditorManager, ProcessPendingChoosesTheParameterViewWithItsTexts) {
  struct Case {
    const char* what;
    model::PluginManagerState manager;
    // Empty means the slot has no wish of its own and the catalogue's default decides. A value in
    // the slot overrides that default.
    std::optional<bool> prefer_native;
    std::optional<std::string> error;
    std::optional<std::string> notice;
  };
  const std::string disabled = "Native editor disabled for this slot — showing parameter view.";
  const std::string stable = "This plugin is more stable in parameter view — native editor skipped.";
  // A missing descriptor is an error and sets no notice; the three policy cases set a notice and
  // no error. The listed plug-in goes to the parameter view even though its slot asks for the
  // native editor with true.
  const std::vector<Case> cases = {
      {"no descriptor", catalogue_with("/p/Other.clap", "Other"), std::nullopt, "Plugin descriptor not found",
       std::nullopt},
      {"slot says no", catalogue_with("/p/A.clap", "A"), false, std::nullopt, disabled},
      {"default says no", catalogue_with("/p/A.clap", "A", false), std::nullopt, std::nullopt, disabled},
      {"listed plug-in", catalogue_with("/p/A.clap", "Serum 2"), true, std::nullopt, stable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginEditorManager m;
    model::HostedPlugin record;
    record.descriptor_id = "/p/A.clap";
    record.prefer_native_editor = c.prefer_native;
    m.process_pending(c.manager, record, kSlot, kNoSuchWindow, kBig);
    EXPECT_TRUE(m.has_parameter_panel(kSlot));
    EXPECT_FALSE(m.has_native_session(kSlot));
    EXPECT_EQ(m.last_error(kSlot), c.error);
    EXPECT_EQ(m.fallback_notice(kSlot), c.notice);
  }
}

TEST(PluginEditorManager, SmallPanelWaitsNinetyCallsThenFallsBack) {
  PluginEditorManager m;
  const auto manager = catalogue_with("/p/A.clap", "A");
  model::HostedPlugin record;
  record.descriptor_id = "/p/A.clap";
  // Runs for i = 1 to 89, so the count stands at 89 and the target still wants embedding. The call
  // after the loop is the 90th and gives up.
  for (int i = 1; i < 90; ++i) m.process_pending(manager, record, kSlot, kNoSuchWindow, {0, 0, 79, 200});
  EXPECT_EQ(m.layout_wait(kSlot), 89);
  EXPECT_TRUE(m.needs_native_embed(kSlot));
  // Comparisons with NaN are false, so a plain "width < minimum" check would take this panel for
  // large enough. It has to count as too small and use up the last wait.
  m.process_pending(manager, record, kSlot, kNoSuchWindow, {0, 0, NAN, 200});
  EXPECT_TRUE(m.has_parameter_panel(kSlot));
  EXPECT_EQ(m.last_error(kSlot), "Native editor failed to open: Editor panel did not reach a stable size — use "
                                 "parameter view.. Try parameter view.");
}

TEST(PluginEditorManager, PanelFrameFallsBackWithoutParentOrRecordAndLabelsTheWait) {
  PluginEditorManager m;
  int resolved = 0;
  // Counts its calls, so the test can tell whether a frame got as far as looking up the record.
  EditorSlotResolver none = [&](const T&) -> std::optional<EditorSlotCopy> {
    ++resolved;
    return std::nullopt;
  };
  EditorPanelStep step = m.panel_frame(kSlot, std::nullopt, kBig, none);
  EXPECT_TRUE(step.leave_waiting_list);
  EXPECT_TRUE(step.label.empty());
  EXPECT_EQ(m.last_error(kSlot), "Native editor failed to open: No X11/Win32 parent window handle (try XWayland or "
                                 "disable native-only mode).. Try parameter view.");
  // The parent is checked before the record is looked up, so without a window the resolver is not
  // called at all.
  EXPECT_EQ(resolved, 0);

  step = m.panel_frame(kGen, kNoSuchWindow, kBig, none);
  EXPECT_TRUE(step.leave_waiting_list);
  EXPECT_EQ(m.last_error(kGen), "Native editor failed to open: Plugin slot not found or empty. Try parameter view.");

  // A small panel waits with its label; a resolved record is only copied.
  const T other = T::InstrumentGenerator{4};
  EditorSlotResolver one = [&](const T&) -> std::optional<EditorSlotCopy> {
    EditorSlotCopy copy{{}, catalogue_with("/p/A.clap", "A")};
    copy.record.descriptor_id = "/p/A.clap";
    return copy;
  };
  step = m.panel_frame(other, kNoSuchWindow, {0, 0, 50, 50}, one);
  // Unlike the two fallbacks above, a wait keeps the target on the waiting list, so a later frame
  // can try again.
  EXPECT_FALSE(step.leave_waiting_list);
  EXPECT_EQ(step.label, kWaitingForLayoutLabel);
  EXPECT_EQ(m.layout_wait(other), 1);
}

// "Params" on a running instrument shows its parameters beside the engine's
// instance: closing that view hands nothing back. A view that stands in for a
// native editor (a fallback, or "Params" replacing the fallback) hands the
// instrument back, as the editor would.
TEST(PluginEditorManager, OnlyAParameterViewStandingInForTheEditorHandsTheInstrumentBack) {
  auto set = ClapEditorOpenSet::create();
  // The snapshot writer stays empty because no case here opens a native session, so closing has
  // nothing to write.
  const EditorCloseHooks hooks{{}, set.get()};
  struct Case {
    const char* name;
    std::function<void(PluginEditorManager&)> open;
    // Checked three ways below: parameter_view_stands_alone gives the opposite,
    // close_with_snapshot returns it, and instrument 3 leaves the open set exactly when it is
    // true.
    bool hands_back;
  };
  const model::PluginManagerState disabled = catalogue_with("/p/A.clap", "A", false);
  model::HostedPlugin record;
  record.descriptor_id = "/p/A.clap";
  const Case cases[] = {
      {"Params alone", [](PluginEditorManager& m) { m.request_parameter_panel(kGen); }, false},
      {"Params twice", [](PluginEditorManager& m) { m.request_parameter_panel(kGen); m.request_parameter_panel(kGen); },
       false},
      {"native editor fell back", [](PluginEditorManager& m) { m.open_parameter_fallback(kGen, "x"); }, true},
      {"Params over the fallback",
       [](PluginEditorManager& m) {
         m.open_parameter_fallback(kGen, "x");
         // Asking for the parameters over a fallback must not turn it into a view that stands
         // alone, or closing it would leave the instrument in the open set.
         m.request_parameter_panel(kGen);
       },
       true},
      {"native editor disabled",
       [&](PluginEditorManager& m) { m.process_pending(disabled, record, kGen, kNoSuchWindow, kBig); }, true},
      {"Params, then the editor asked for and disabled",
       [&](PluginEditorManager& m) {
         m.request_parameter_panel(kGen);
         m.request_open(kGen);
         m.process_pending(disabled, record, kGen, kNoSuchWindow, kBig);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginEditorManager m;
    c.open(m);
    // Added after the case has run, so only the close below can have taken it out.
    set->add(3);
    ASSERT_TRUE(m.has_parameter_panel(kGen));
    EXPECT_EQ(m.parameter_view_stands_alone(kGen), !c.hands_back);
    EXPECT_EQ(m.close_with_snapshot(kGen, hooks), c.hands_back);
    EXPECT_EQ(set->contains(3), !c.hands_back);
    EXPECT_FALSE(m.has_parameter_panel(kGen));
    // Resets the shared set for the next case; when the close already removed 3, this does
    // nothing.
    set->remove(3);
  }
}

TEST(PluginEditorManager, SnapshotsKeepWhatTheyDoNotCarry) {
  model::HostedPlugin record;
  record.state = {1, 2};
  record.params = {{7, "Gain", 0.5, std::nullopt}};
  // An empty state or parameter list means "not carried", so the record keeps its own. A snapshot
  // therefore cannot be used to clear either of them.
  PluginEditorManager::apply_snapshot_to_hosted(record, {});
  EXPECT_EQ(record.state, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(record.params.size(), 1u);
  PluginEditorManager::apply_snapshot_to_hosted(record, {{9}, {}, ""});
  EXPECT_EQ(record.state, (std::vector<std::uint8_t>{9}));
  EXPECT_EQ(record.params.size(), 1u);
  // A snapshot of another plug-in never lands in the record.
  record.descriptor_id = "/p/synth.clap";
  // A refusal returns false and leaves the state at {9}; the matching id below returns true and
  // replaces it with {4}.
  EXPECT_FALSE(PluginEditorManager::apply_snapshot_to_hosted(record, {{4}, {}, "/p/other.clap"}));
  EXPECT_EQ(record.state, (std::vector<std::uint8_t>{9}));
  EXPECT_TRUE(PluginEditorManager::apply_snapshot_to_hosted(record, {{4}, {}, "/p/synth.clap"}));
  EXPECT_EQ(record.state, (std::vector<std::uint8_t>{4}));
}

TEST(PluginEditorManager, CloseAllClearsInstrumentsFromTheOpenSetAndEmptiesEverything) {
  PluginEditorManager m;
  auto set = ClapEditorOpenSet::create();
  set->add(3);
  set->add(0);
  set->add(11);   // another instrument's editor, not the manager's
  m.open_parameter_fallback(kGen, "no window");   // stands in for instrument 3's editor
  // Instrument 0 has only a queued request, with no panel or session, and still has to leave the
  // open set.
  m.request_open(kGenZero);
  m.open_parameter_fallback(kSlot, "x");
  m.set_rect(kSlot, kBig);   // no session: nothing
  int written = 0;
  const bool reload = m.close_all({[&](const T&, const EditorSnapshot&) { ++written; }, set.get()});
  // Closing took instruments out of the open set, so the result is true. The fresh manager at the
  // end has nothing to close and returns false, and it needs no hooks for that.
  EXPECT_TRUE(reload);
  EXPECT_EQ(written, 0);   // no native session, no snapshot
  std::vector<std::uint64_t> ids;
  set->copy_into(ids);
  EXPECT_EQ(ids, std::vector<std::uint64_t>{11});
  EXPECT_TRUE(m.pending().empty());
  EXPECT_TRUE(m.parameter_panel_targets().empty());
  EXPECT_TRUE(m.open_targets().empty());
  EXPECT_EQ(m.last_error(kSlot), std::nullopt);
  EXPECT_FALSE(PluginEditorManager().close_all());
}

}  // namespace
}  // namespace quorindel::plugins
