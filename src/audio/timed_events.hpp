#pragma once
// Timed events: engine commands that carry the transport frame they are due
// at (a Trigger, PluginNoteOn or PluginNoteOff with `due`, and automation
// values: SetMasterVolume, SetInstrumentVolume, SetPluginParameter and
// UpdateInstrumentEffect with `due`), held by the device callback until the
// buffer that contains their frame and applied on that frame inside it.
//
//   TimedEvents pending;                       // room for kTimedEventRoom, made here
//   pending.add(mixer, std::move(command), context);   // audio thread: due in mixer frames
//   // per buffer, after Mixer::begin_buffer (audio_callback.cpp):
//   while (pending.next_frame(start, lead_in) <= f) pending.apply_due(mixer, start, lead_in, f, context);
//
// Frames: a due frame is a transport frame (48000 per second); the callback
// converts it to the mixer's rate as it converts positions
// (transport_to_mixer_position). A note is applied the mixer's compensated
// latency early (its plug-in inserts' delay, lined up across paths), a
// plug-in note its source's latency earlier still (Mixer::event_lead_frames),
// so each sounds at the output on its frame; a value (volume, parameter) is
// applied on its frame.
//
// Where an event lands in a buffer: the buffer's first frame is the mixer's
// block start after its lead-in frames, so an event due at mixer frame d
// lands on frame lead-in + (d - block start). An event whose frame lies
// before the buffer (a stall made it late) is applied at frame 0 and counted
// (late_count); none is dropped. Events due at the same frame keep the order
// they arrived in.
//
// When the transport restarts (a new play generation: Play, Stop, a seek) the
// events still waiting belong to the old timeline: note-offs are applied at
// once (their notes must end), the rest are dropped. All-notes-off drops
// everything waiting. A tempo change while playing is no restart: the waiting
// events move to the same beats at the new tempo with the mixer's clock
// (retime), so nothing is sent twice and nothing is lost.
//
// Real time: the room is reserved at construction; nothing here allocates. A
// command arriving when the room is full is applied at once and counted
// (overflow_count).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/command_dispatch.hpp"
#include "audio/commands.hpp"
#include "audio/mixer.hpp"

namespace quorindel::audio {

inline constexpr std::size_t kTimedEventRoom = 8192;

// The due transport frame of a command, when it carries one.
const std::optional<std::uint64_t>* due_frame_of(const AudioCommand& command) noexcept;

class TimedEvents {
 public:
  explicit TimedEvents(std::size_t room = kTimedEventRoom);

  // Keeps a timed command (due_frame_of is set) until its frame; when the
  // room is full it is applied now.
  void add(Mixer& mixer, AudioCommand&& command, const CommandContext& context);
  // A new play generation: note-offs now, the rest dropped.
  void restart(Mixer& mixer, const CommandContext& context);
  // A tempo change while playing on (the same generation): every waiting
  // event keeps its beat, its due frame times `ratio` (old BPM / new BPM,
  // retime_frame), as the mixer's clock moves. Allocates nothing.
  void retime(const Mixer& mixer, double ratio) noexcept;
  // Drops everything waiting.
  void clear() noexcept { events_.clear(); }

  // The frame inside the coming buffer where the first waiting event lands,
  // given the mixer's state at the buffer's start (begin_buffer done);
  // negative when it is late; `frames` or more when it lies beyond.
  std::int64_t next_frame(std::uint64_t block_start, std::uint32_t lead_in) const noexcept;
  // Applies every waiting event landing at or before `frame` of the buffer.
  void apply_due(Mixer& mixer, std::uint64_t block_start, std::uint32_t lead_in, std::int64_t frame,
                 const CommandContext& context);

  std::size_t size() const noexcept { return events_.size(); }
  bool empty() const noexcept { return events_.empty(); }
  std::uint64_t late_count() const noexcept { return late_; }
  std::uint64_t overflow_count() const noexcept { return overflow_; }

 private:
  struct Entry {
    std::int64_t frame = 0;  // mixer frame it is applied at (latency taken off: may be negative)
    AudioCommand command;
  };
  static std::int64_t landing(std::int64_t frame, std::uint64_t block_start, std::uint32_t lead_in) noexcept;

  std::vector<Entry> events_;  // ascending by frame, arrival order within a frame
  std::uint64_t late_ = 0;
  std::uint64_t overflow_ = 0;
};

}  // namespace quorindel::audio
