// Resolving editor targets to slot records in the document, copying them out
// for opening, and writing snapshots back.

#include "plugins/editor_slots.hpp"

#include <gtest/gtest.h>

namespace quorindel::plugins {
namespace {

using T = PluginEditorTarget;
using R = PluginRackTarget;

model::HostedPlugin named(const char* id) {
  model::HostedPlugin r;
  r.descriptor_id = id;
  return r;
}

// Instrument 4 has two inserts and a generator, while instrument 5 has neither. That separates "no
// such instrument" from "instrument without a plug-in" in the table below.
model::SequencerState document() {
  model::SequencerState d;
  model::Instrument a;
  a.id = 4;
  a.plugin_inserts = {named("ins0"), named("ins1")};
  a.plugin_instrument = named("gen");
  model::Instrument b;
  b.id = 5;
  d.instruments = {a, b};
  d.master_plugin_inserts = {named("master0")};
  // Only send 1 gets an insert, so sends 0 and 2 must both resolve to nothing.
  d.send_plugin_inserts[1] = {named("sendB0")};
  model::Bus bus;
  bus.id = 9;
  bus.plugin_inserts = {named("bus0")};
  d.buses = {bus};
  model::PluginDescriptor gen;
  gen.id = "gen";
  model::PluginDescriptor other;
  other.id = "other";
  // The wanted entry comes second, so a copy that simply took the first descriptor would be
  // caught.
  d.plugin_manager.descriptors = {other, gen};
  d.plugin_manager.prefer_native_editor_default = false;
  return d;
}

TEST(EditorSlots, TargetsResolveToTheirRecordsOrToNothing) {
  const model::SequencerState d = document();
  struct Case {
    T target;
    const char* expected;   // descriptor id, or nullptr for none
  };
  // InstrumentSource{4} finds nothing although instrument 4 has a generator: the generator is
  // reached through the InstrumentGenerator target, not as a rack slot. Index 2 is one past the
  // last of the two inserts.
  const std::vector<Case> cases = {
      {T::Slot{{R::Instrument{4}, 1}}, "ins1"},  {T::Slot{{R::Instrument{4}, 2}}, nullptr},
      {T::Slot{{R::Instrument{6}, 0}}, nullptr}, {T::Slot{{R::InstrumentSource{4}, 0}}, nullptr},
      {T::Slot{{R::Master{}, 0}}, "master0"},    {T::Slot{{R::Send{1}, 0}}, "sendB0"},
      {T::Slot{{R::Send{0}, 0}}, nullptr},       {T::Slot{{R::Send{2}, 0}}, nullptr},
      {T::Slot{{R::Bus{9}, 0}}, "bus0"},         {T::Slot{{R::Bus{8}, 0}}, nullptr},
      {T::InstrumentGenerator{4}, "gen"},        {T::InstrumentGenerator{5}, nullptr},
      {T::InstrumentGenerator{6}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_text(c.target));
    const model::HostedPlugin* found = find_hosted_for_editor(d, c.target);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->descriptor_id, c.expected);
    }
  }
}

TEST(EditorSlots, CopiesCarryTheirEntryAndSnapshotsLandInTheDocument) {
  auto shared = std::make_shared<core::Guarded<model::SequencerState>>(document());
  const auto copy = editor_slot_resolver(shared)(T::InstrumentGenerator{4});
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->record.descriptor_id, "gen");
  // The copy carries just the descriptor its record refers to, not the whole catalogue, together
  // with the default preference.
  ASSERT_EQ(copy->manager.descriptors.size(), 1u);
  EXPECT_EQ(copy->manager.descriptors[0].id, "gen");
  EXPECT_FALSE(copy->manager.prefer_native_editor_default);
  EXPECT_EQ(editor_slot_resolver(shared)(T::InstrumentGenerator{5}), std::nullopt);

  auto open = ClapEditorOpenSet::create();
  open->add(4);
  // The hooks receive a raw pointer to the set, so open has to outlive their use.
  const EditorCloseHooks hooks = editor_close_hooks(shared, open.get());
  // The snapshot names "bus0", the plug-in held in that slot, so it is accepted. The next call
  // aims at bus 8, which does not exist, and returns false.
  hooks.write_snapshot(T::Slot{{R::Bus{9}, 0}}, EditorSnapshot{{1, 2, 3}, {{7, "Cutoff", 0.5, "50%"}}, "bus0"});
  EXPECT_FALSE(apply_editor_snapshot_to_hosted(*shared, T::Slot{{R::Bus{8}, 0}}, EditorSnapshot{{9}, {}, "bus0"}));
  {
    // The inner block ends the lock before the hooks, which work on the same document, are used
    // again below.
    const auto d = shared->lock();
    EXPECT_EQ(d->buses[0].plugin_inserts[0].state, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(d->buses[0].plugin_inserts[0].params.size(), 1u);
  }

  // An instrument's editor closing without a session (it fell back to the
  // parameter view) still leaves the set.
  PluginEditorManager manager;
  manager.open_parameter_fallback(T::InstrumentGenerator{4}, "no window");
  EXPECT_TRUE(manager.close_with_snapshot(T::InstrumentGenerator{4}, hooks));
  EXPECT_FALSE(open->contains(4));
}

}  // namespace
}  // namespace quorindel::plugins
