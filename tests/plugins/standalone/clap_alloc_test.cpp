// Proves that a CLAP block on the audio thread allocates nothing: filling and
// sorting the preallocated event lists (notes, MIDI, SysEx, parameter values
// mapped to the plug-in's ranges), the process record and the host's process
// call, with real test plug-ins. Global operator new is the counting one.

#include <gtest/gtest.h>

#include <vector>

#include "clap_test_support.hpp"
#include "plugins/clap_events.hpp"
#include "plugins/clap_factory.hpp"
#include "support/alloc_counter.hpp"
#include "test_report.hpp"

namespace quorindel::plugins {
namespace {

std::shared_ptr<ClapInstance> started(const char* id) {
  auto inst = create_clap_instance(testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), id));
  EXPECT_TRUE(inst.ok());
  EXPECT_TRUE((*inst)->activate(48000.0, 64, 64).ok());
  EXPECT_TRUE((*inst)->start_processing());
  return *inst;
}

TEST(ClapAllocation, BlocksWithEventsAllocateNothing) {
  auto gain = started(testing::clap_plugins::kGainId);
  auto notes = started(testing::clap_plugins::kNotesId);
  ClapAudioBlock gain_block(gain->port_layout(), 64);
  ClapAudioBlock notes_block(notes->port_layout(), 64);
  ClapInputEventList in;
  ClapOutputEventList out;
  const std::vector<std::uint8_t> sysex = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0xF7};

  testing::AllocationCounter counter;
  for (int block = 0; block < 200; ++block) {
    in.clear();
    out.clear();
    clap::EventNote on{};
    on.header = {sizeof on, 40, clap::kCoreEventSpaceId, clap::kEventNoteOn, 0};
    on.note_id = block;
    on.channel = 0;
    on.key = 60;
    on.velocity = 0.8;
    in.push(on.header);
    in.push_sysex(3, 0, sysex);
    clap::EventMidi bend{};
    bend.header = {sizeof bend, 3, clap::kCoreEventSpaceId, clap::kEventMidi, 0};
    bend.data[0] = 0xE0;
    in.push(bend.header);
    in.sort_by_time();
    notes->process(notes_block.process_record(block * 64, 64, nullptr, in.events(), out.events()));

    in.clear();
    for (clap::Id id = 1; id <= 3; ++id) {
      const ClapParamRange* range = gain->find_param_range(id);
      ASSERT_NE(range, nullptr);
      clap::EventParamValue e{};
      e.header = {sizeof e, 0, clap::kCoreEventSpaceId, clap::kEventParamValue, 0};
      e.param_id = id;
      e.value = clap_plain_value(*range, 0.5);
      in.push(e.header);
    }
    gain->process(gain_block.process_record(block * 64, 64, nullptr, in.events(), out.events()));
  }
  EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace quorindel::plugins
