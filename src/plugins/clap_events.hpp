#pragma once
// Preallocated buffers for CLAP process calls: the input event list, the sink
// for the events a plug-in emits, and the planar audio of one block. All
// storage is taken when they are built; nothing here allocates afterwards, so
// the audio thread may fill and reuse them every block.
//
//   ClapInputEventList in;                     // 1024 events, 64 KiB of bytes
//   in.push(note_on);                          // copied; false when full
//   in.push_sysex(0, 0, tuning_bytes);         // bytes copied beside the event
//   in.sort_by_time();                         // stable: equal times keep order
//   ClapAudioBlock block(2, 2, 64);
//   instance.process(block.process_record(steady, 64, &transport, in.events(), sink.events()));
//   in.clear(); sink.clear();

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/clap/process.hpp"

namespace quorindel::plugins {

// Events stored by copy in one arena (8-byte aligned), read through
// clap::InputEvents.
class ClapEventStore {
 public:
  ClapEventStore(std::size_t max_events, std::size_t max_bytes);
  ClapEventStore(const ClapEventStore&) = delete;
  ClapEventStore& operator=(const ClapEventStore&) = delete;

  void clear() noexcept;
  // Copies the event (header.size bytes). False when full, or when the size
  // is smaller than a header or larger than the arena.
  bool push(const clap::EventHeader& event) noexcept;
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(offsets_.size()); }
  const clap::EventHeader* get(std::uint32_t index) const noexcept;
  bool full() const noexcept { return offsets_.size() == offsets_.capacity(); }

 protected:
  // Room for `bytes` more bytes in the arena, or nullptr.
  std::byte* reserve(std::size_t bytes) noexcept;
  void add_offset(std::uint32_t offset) noexcept { offsets_.push_back(offset); }
  std::uint32_t offset_of(const std::byte* p) const noexcept {
    return static_cast<std::uint32_t>(p - reinterpret_cast<const std::byte*>(arena_.data()));
  }
  std::vector<std::uint32_t> offsets_;  // capacity fixed at construction

 private:
  std::vector<std::max_align_t> arena_;
  std::size_t used_ = 0;
};

class ClapInputEventList : public ClapEventStore {
 public:
  explicit ClapInputEventList(std::size_t max_events = 1024, std::size_t max_bytes = 64 * 1024);

  // A SysEx event whose bytes are copied into the list (valid until clear()).
  bool push_sysex(std::uint32_t time, std::uint16_t port, std::span<const std::uint8_t> bytes) noexcept;
  // Stable sort by event time: events at one time keep their push order.
  void sort_by_time() noexcept;
  const clap::InputEvents* events() const noexcept { return &interface_; }

 private:
  clap::InputEvents interface_{};
};

// Collects what the plug-in emits; refuses events once full.
class ClapOutputEventList : public ClapEventStore {
 public:
  explicit ClapOutputEventList(std::size_t max_events = 1024, std::size_t max_bytes = 64 * 1024);
  const clap::OutputEvents* events() const noexcept { return &interface_; }

 private:
  clap::OutputEvents interface_{};
};

// The channel count of each audio port, inputs and outputs, in port order.
// Port 0 of each direction is the main port: it carries the signal; extra
// input ports get silence and extra output ports are ignored.
struct ClapPortLayout {
  std::vector<std::uint32_t> inputs;
  std::vector<std::uint32_t> outputs;
  // False when the plug-in declared more than kClapMaxPorts ports or
  // kClapMaxPortChannels channels on a port (the lists are then cut).
  bool within_limits = true;
};

inline constexpr std::uint32_t kClapMaxPorts = 64;
inline constexpr std::uint32_t kClapMaxPortChannels = 64;

// Why a plug-in with this layout cannot be run, or nullopt when it can:
//   "the plug-in declares more audio ports or channels than the host serves"
//   "the plug-in has no audio output"   (no output port, or a main output
//                                        port without channels)
std::optional<std::string> clap_layout_refusal(const ClapPortLayout& layout);

// Planar 32-bit audio for one block: every port's channels, `frames` long,
// zeroed at construction. Port 0 is the main port; input(c) and output(c)
// are its channels.
class ClapAudioBlock {
 public:
  ClapAudioBlock(const ClapPortLayout& layout, std::uint32_t frames);
  // One stereo-or-other main port each way (`inputs` 0: no input port).
  ClapAudioBlock(std::uint32_t inputs, std::uint32_t outputs, std::uint32_t frames)
      : ClapAudioBlock(single_ports(inputs, outputs), frames) {}
  ClapAudioBlock(const ClapAudioBlock&) = delete;
  ClapAudioBlock& operator=(const ClapAudioBlock&) = delete;

  float* input(std::uint32_t channel, std::uint32_t port = 0) noexcept { return inputs_[port].data32[channel]; }
  float* output(std::uint32_t channel, std::uint32_t port = 0) noexcept { return outputs_[port].data32[channel]; }
  std::uint32_t input_ports() const noexcept { return static_cast<std::uint32_t>(inputs_.size()); }
  std::uint32_t output_ports() const noexcept { return static_cast<std::uint32_t>(outputs_.size()); }
  std::uint32_t input_channels(std::uint32_t port = 0) const noexcept {
    return port < inputs_.size() ? inputs_[port].channel_count : 0;
  }
  std::uint32_t output_channels(std::uint32_t port = 0) const noexcept {
    return port < outputs_.size() ? outputs_[port].channel_count : 0;
  }
  std::uint32_t frames() const noexcept { return frames_; }
  // Zeroes every channel of every port.
  void clear() noexcept;

  // A process record over these buffers; `frames` at most frames(). The
  // record points into this object.
  clap::Process process_record(std::int64_t steady_time, std::uint32_t frames, const clap::EventTransport* transport,
                               const clap::InputEvents* in, const clap::OutputEvents* out) noexcept;

 private:
  static ClapPortLayout single_ports(std::uint32_t inputs, std::uint32_t outputs);

  std::uint32_t frames_;
  std::vector<float> samples_;
  std::vector<float*> channel_ptrs_;
  std::vector<clap::AudioBuffer> inputs_;
  std::vector<clap::AudioBuffer> outputs_;
};

}  // namespace quorindel::plugins
