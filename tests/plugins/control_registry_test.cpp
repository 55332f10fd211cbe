#include "plugins/control_registry.hpp"
#include "plugins/load_error_registry.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace quorindel::plugins {
namespace {

using T = PluginRackTarget;

// Records every push; refuses once `capacity` pushes were taken.
class RecordingControl final : public Vst3RealtimeControl {
 public:
  explicit RecordingControl(std::size_t capacity = 1000) : capacity_(capacity) {}
  std::vector<std::string> log;

  bool push_parameter(std::uint32_t id, double v) override { return take("param " + std::to_string(id) + "=" + std::to_string(v)); }
  bool push_midi(const ShortMidiMessage& m) override {
    return take("midi " + std::to_string(m[0]) + " " + std::to_string(m[1]) + " " + std::to_string(m[2]));
  }
  bool push_tempo(double bpm) override { return take("tempo " + std::to_string(bpm)); }
  bool push_playing(bool p) override { return take(p ? "playing" : "stopped"); }

 private:
  bool take(std::string entry) {
    if (log.size() >= capacity_) return false;
    log.push_back(std::move(entry));
    return true;
  }
  std::size_t capacity_;
};

const PluginSlotKey kKey{T::Instrument{1}, 0};

TEST(PluginControlRegistry, ClapPendingValuesClampOverwriteAndAppend) {
  auto reg = PluginControlRegistry::create();
  reg->set_parameter(kKey, 5, 1.7);   // no control, no list: a list is created
  reg->set_parameter(kKey, 9, -0.2);  // new id appended
  reg->set_parameter(kKey, 5, 0.25);  // known id overwritten in place
  reg->set_parameter(kKey, 7, std::numeric_limits<double>::quiet_NaN());
  const std::vector<ClapParamValue> expected{{5, 0.25}, {9, 0.0}, {7, 0.0}};
  EXPECT_EQ(reg->peek_clap_pending(kKey), expected);
  EXPECT_EQ(reg->peek_clap_pending(kKey), expected);  // peeking leaves the list

  reg->set_parameter(kKey, 9, 1.7);
  EXPECT_EQ(reg->peek_clap_pending(kKey)[1], (ClapParamValue{9, 1.0}));

  // Registering the slot afterwards keeps what was set before the plug-in existed.
  reg->register_clap_slot(kKey);
  EXPECT_EQ(reg->peek_clap_pending(kKey).size(), 3u);
  reg->register_clap_slot({T::Master{}, 0});
  EXPECT_TRUE(reg->peek_clap_pending({T::Master{}, 0}).empty());

  std::vector<ClapParamValue> out{{1, 1.0}};
  reg->peek_clap_pending_into({T::Bus{2}, 0}, out);
  EXPECT_TRUE(out.empty());

  reg->clear();
  EXPECT_TRUE(reg->peek_clap_pending(kKey).empty());
}

TEST(PluginControlRegistry, Vst3ControlTakesParametersMidiAndTransport) {
  auto reg = PluginControlRegistry::create();
  auto control = std::make_shared<RecordingControl>(4);
  reg->register_vst3(kKey, control);
  EXPECT_EQ(control.use_count(), 2);  // the map holds one reference

  reg->set_parameter(kKey, 3, 1.7);
  EXPECT_TRUE(reg->peek_clap_pending(kKey).empty());  // went to the plug-in, not the CLAP map
  EXPECT_TRUE(reg->send_vst3_midi(kKey, {0x90, 60, 100}));
  EXPECT_TRUE(reg->set_vst3_slot_tempo(kKey, 90.0));
  EXPECT_TRUE(reg->set_vst3_slot_playing(kKey, true));
  EXPECT_FALSE(reg->send_vst3_midi(kKey, {0x80, 60, 0}));  // queue full: lost
  EXPECT_EQ(control->log, (std::vector<std::string>{"param 3=1.000000", "midi 144 60 100", "tempo 90.000000",
                                                    "playing"}));

  const PluginSlotKey other{T::Bus{1}, 0};
  EXPECT_FALSE(reg->send_vst3_midi(other, {0x90, 60, 100}));
  EXPECT_FALSE(reg->set_vst3_slot_tempo(other, 90.0));
  EXPECT_FALSE(reg->set_vst3_slot_playing(other, true));

  // Re-registering releases the earlier control; clear releases the rest.
  auto replacement = std::make_shared<RecordingControl>();
  reg->register_vst3(kKey, replacement);
  EXPECT_EQ(control.use_count(), 1);
  int visited = 0;
  reg->for_each_vst3_control([&](const PluginSlotKey& k, Vst3RealtimeControl&) {
    EXPECT_EQ(k, kKey);
    ++visited;
  });
  EXPECT_EQ(visited, 1);
  reg->clear();
  EXPECT_EQ(replacement.use_count(), 1);
  EXPECT_FALSE(reg->with_vst3_control(kKey, [](Vst3RealtimeControl&) {}));
  // Without a control the value lands in the CLAP map again.
  reg->set_parameter(kKey, 3, 0.5);
  EXPECT_EQ(reg->peek_clap_pending(kKey), (std::vector<ClapParamValue>{{3, 0.5}}));
}

TEST(PluginControlRegistry, TheAudioSideNeverWaitsNorGrowsAndDefersInstead) {
  auto reg = PluginControlRegistry::create();
  auto control = std::make_shared<RecordingControl>();
  const PluginSlotKey vst3{T::Master{}, 0};
  const PluginSlotKey clap{T::Bus{4}, 1};
  reg->register_vst3(vst3, control);
  reg->register_clap_slot(clap);

  // Straight through: a VST3 control, and a registered CLAP list with room.
  EXPECT_TRUE(reg->try_set_parameter(vst3, 1, 0.5));
  EXPECT_TRUE(reg->try_set_parameter(clap, 2, 1.5));
  EXPECT_EQ(control->log, (std::vector<std::string>{"param 1=0.500000"}));
  EXPECT_EQ(reg->peek_clap_pending(clap), (std::vector<ClapParamValue>{{2, 1.0}}));

  // A slot without a list, and a list without room, are deferred.
  const PluginSlotKey unregistered{T::Bus{5}, 0};
  EXPECT_TRUE(reg->try_set_parameter(unregistered, 3, 0.25));
  for (std::uint32_t id = 100; id < 100 + kClapPendingRoom; ++id) EXPECT_TRUE(reg->try_set_parameter(clap, id, 0.5));
  EXPECT_TRUE(reg->peek_clap_pending(unregistered).empty());
  EXPECT_EQ(reg->peek_clap_pending(clap).size(), kClapPendingRoom);
  EXPECT_EQ(reg->apply_deferred_parameters(), 2u);  // the new slot and the last id
  EXPECT_EQ(reg->peek_clap_pending(unregistered), (std::vector<ClapParamValue>{{3, 0.25}}));
  EXPECT_EQ(reg->peek_clap_pending(clap).size(), kClapPendingRoom + 1);

  // While another thread holds the VST3 lock, the change waits in the ring,
  // and the plain set_parameter applies it first, keeping the order.
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool release = false;
  std::thread ui([&] {
    reg->for_each_vst3_control([&](const PluginSlotKey&, Vst3RealtimeControl&) {
      std::unique_lock<std::mutex> l(m);
      held = true;
      cv.notify_all();
      cv.wait(l, [&] { return release; });
    });
  });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return held; });
  }
  EXPECT_TRUE(reg->try_set_parameter(vst3, 7, 0.75));
  for (std::size_t i = 1; i < kDeferredParameterRoom; ++i) EXPECT_TRUE(reg->try_set_parameter(vst3, 8, 0.1));
  EXPECT_FALSE(reg->try_set_parameter(vst3, 9, 0.2));  // the ring is full: lost, and counted
  EXPECT_EQ(reg->lost_parameter_count(), 1u);
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  ui.join();
  reg->set_parameter(vst3, 7, 1.0);
  ASSERT_EQ(control->log.size(), 1u + kDeferredParameterRoom + 1u);
  EXPECT_EQ(control->log[1], "param 7=0.750000");
  EXPECT_EQ(control->log.back(), "param 7=1.000000");

  // The real-time peek copies only into the room it is given.
  std::vector<ClapParamValue> out;
  EXPECT_FALSE(reg->try_peek_clap_pending_into(unregistered, out));
  out.reserve(4);
  EXPECT_TRUE(reg->try_peek_clap_pending_into(unregistered, out));
  EXPECT_EQ(out, (std::vector<ClapParamValue>{{3, 0.25}}));
}

}  // namespace
}  // namespace quorindel::plugins

namespace quorindel::plugins {
namespace {

TEST(PluginControlRegistry, ClearTargetForgetsOneRackOnly) {
  auto reg = PluginControlRegistry::create();
  auto errors = PluginLoadErrorRegistry::create();
  const PluginSlotKey bus0{PluginRackTarget::Bus{7}, 0};
  const PluginSlotKey bus1{PluginRackTarget::Bus{7}, 1};
  const PluginSlotKey other{PluginRackTarget::Bus{8}, 0};
  for (const auto& key : {bus0, bus1, other}) {
    reg->set_parameter(key, 1, 0.5);
    errors->set_slot_error(key, "x");
  }
  reg->clear_target(PluginRackTarget::Bus{7});
  errors->clear_target(PluginRackTarget::Bus{7});
  EXPECT_TRUE(reg->peek_clap_pending(bus0).empty());
  EXPECT_TRUE(reg->peek_clap_pending(bus1).empty());
  EXPECT_EQ(reg->peek_clap_pending(other).size(), 1u);
  EXPECT_EQ(errors->slot_error(bus1), std::nullopt);
  EXPECT_EQ(errors->slot_error(other), "x");
}

}  // namespace
}  // namespace quorindel::plugins
