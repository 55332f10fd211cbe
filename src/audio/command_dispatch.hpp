#pragma once
// Applying engine commands to a mixer: the audio callback's side of the
// AudioCommandQueue. Each command is a direct dispatch to the Mixer operation
// of its kind (mixer.hpp); SetPluginParameter goes to the plug-in control
// registry the callback shares with the UI.
//
//   mixer.set_retire_ring(retire);                 // start-up
//   CommandContext ctx{registry.get()};
//   drain_audio_commands(consumer, mixer, ctx);    // start of every device buffer
//
// Nothing here allocates, frees or waits for a lock the UI holds: chains
// arrive built, clip lists and table room arrive made, the payload moves into
// the mixer, which retires whatever it replaces (old processors, sources,
// tunings, clip lists, record buffer handles; Mixer::set_retire_ring), and a
// note's tuning messages travel inline. Whoever owns the ring's other end
// must collect it (RetireRing::collect, from the scheduler pass or the UI
// frame), and apply
// the registry's deferred parameter changes
// (PluginControlRegistry::apply_deferred_parameters) likewise.
//
// No command waits for a lock: SetPluginParameter and AllNotesOff only try the
// registry's mutexes (a parameter change that finds them busy is deferred,
// All Notes Off is retried at the next block), and SetRecorder only tries the
// record buffer's (an arming clear that finds it busy is done by the first
// tap that gets it).

#include <cstddef>

#include "audio/command_queues.hpp"
#include "audio/commands.hpp"
#include "audio/mixer.hpp"
#include "audio/retire_ring.hpp"
#include "plugins/control_registry.hpp"

namespace quorindel::audio {

// What the callback hands to the dispatch besides the mixer. Without a
// registry SetPluginParameter does nothing.
struct CommandContext {
  plugins::PluginControlRegistry* controls = nullptr;
};

// Applies one command to the mixer.
void apply_audio_command(Mixer& mixer, AudioCommand&& command, const CommandContext& context);

// Pops every waiting command in push order (at most the ring's capacity) and
// applies each; returns how many were applied.
std::size_t drain_audio_commands(AudioCommandConsumer& consumer, Mixer& mixer, const CommandContext& context);

}  // namespace quorindel::audio
