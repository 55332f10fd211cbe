#pragma once
// Our declarations of the CLAP process call's records: audio buffers, the
// input and output event lists, and the process record itself. Layouts follow
// the published C structs; the static_asserts pin every size and offset.
//
//   clap::Process p{};
//   p.steady_time = 0; p.frames_count = 64;
//   p.audio_inputs = &in; p.audio_inputs_count = 1;     // in.data32 = {left, right}
//   p.audio_outputs = &out; p.audio_outputs_count = 1;
//   p.in_events = &events; p.out_events = &sink;
//   plugin->process(plugin, &p);                        // [audio thread]

#include <cstddef>
#include <cstdint>

#include "plugins/clap/events.hpp"

namespace quorindel::plugins::clap {

// Process status values returned by Plugin::process.
inline constexpr std::int32_t kProcessError = 0;
inline constexpr std::int32_t kProcessContinue = 1;
inline constexpr std::int32_t kProcessContinueIfNotQuiet = 2;
inline constexpr std::int32_t kProcessTail = 3;
inline constexpr std::int32_t kProcessSleep = 4;

// One audio port's channels for one block: planar, data32 or data64 set.
struct AudioBuffer {
  float** data32 = nullptr;
  double** data64 = nullptr;
  std::uint32_t channel_count = 0;
  std::uint32_t latency = 0;         // latency from the port to the host
  std::uint64_t constant_mask = 0;   // bit i: channel i holds one value
};
static_assert(sizeof(AudioBuffer) == 32);
static_assert(offsetof(AudioBuffer, data32) == 0);
static_assert(offsetof(AudioBuffer, data64) == 8);
static_assert(offsetof(AudioBuffer, channel_count) == 16);
static_assert(offsetof(AudioBuffer, latency) == 20);
static_assert(offsetof(AudioBuffer, constant_mask) == 24);

// The events of one block, sorted by time, read by the plug-in.
struct InputEvents {
  void* ctx = nullptr;
  std::uint32_t (*size)(const InputEvents* list) = nullptr;
  const EventHeader* (*get)(const InputEvents* list, std::uint32_t index) = nullptr;
};
static_assert(sizeof(InputEvents) == 24);
static_assert(offsetof(InputEvents, ctx) == 0);
static_assert(offsetof(InputEvents, size) == 8);
static_assert(offsetof(InputEvents, get) == 16);

// Where the plug-in writes the events it emits; try_push copies the event and
// returns false when it could not be taken.
struct OutputEvents {
  void* ctx = nullptr;
  bool (*try_push)(const OutputEvents* list, const EventHeader* event) = nullptr;
};
static_assert(sizeof(OutputEvents) == 16);
static_assert(offsetof(OutputEvents, ctx) == 0);
static_assert(offsetof(OutputEvents, try_push) == 8);

struct Process {
  std::int64_t steady_time = -1;             // frames since processing started; -1 unknown
  std::uint32_t frames_count = 0;
  const EventTransport* transport = nullptr; // nullptr: free-running
  const AudioBuffer* audio_inputs = nullptr;
  AudioBuffer* audio_outputs = nullptr;
  std::uint32_t audio_inputs_count = 0;
  std::uint32_t audio_outputs_count = 0;
  const InputEvents* in_events = nullptr;
  const OutputEvents* out_events = nullptr;
};
static_assert(sizeof(Process) == 64);
static_assert(offsetof(Process, steady_time) == 0);
static_assert(offsetof(Process, frames_count) == 8);
static_assert(offsetof(Process, transport) == 16);
static_assert(offsetof(Process, audio_inputs) == 24);
static_assert(offsetof(Process, audio_outputs) == 32);
static_assert(offsetof(Process, audio_inputs_count) == 40);
static_assert(offsetof(Process, audio_outputs_count) == 44);
static_assert(offsetof(Process, in_events) == 48);
static_assert(offsetof(Process, out_events) == 56);

}  // namespace quorindel::plugins::clap
