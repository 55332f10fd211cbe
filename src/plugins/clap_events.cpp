/*
 * Stores variable-sized events back to back in a fixed arena and keeps their order in a separate
 * list of offsets. Pushing reserves aligned bytes, copies the event there and then records its
 * offset; reading goes from index to offset to event. The input and output lists wrap this store
 * in the C function tables a plug-in calls, with ctx leading back to the object. The audio block
 * does the same kind of job for samples: one buffer, a table of channel pointers, and port records
 * pointing into that table.
 */
#include "plugins/clap_events.hpp"

#include <algorithm>
#include <cstring>

namespace quorindel::plugins {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

// Rounds up to a multiple of the alignment. With an alignment of 16, 40 becomes 48 and 48 stays
// 48.
constexpr std::size_t round_up(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

}  // namespace

ClapEventStore::ClapEventStore(std::size_t max_events, std::size_t max_bytes)
    : arena_((max_bytes + kAlign - 1) / kAlign) {
  // This capacity doubles as the event limit: full() compares against it, and add_offset does not
  // reallocate as long as full() was checked first.
  offsets_.reserve(max_events);
}

void ClapEventStore::clear() noexcept {
  // Clearing a vector keeps its capacity, so the event limit and the freedom from allocation
  // survive reuse. Pointers from get() now refer to space the next push overwrites.
  offsets_.clear();
  used_ = 0;
}

std::byte* ClapEventStore::reserve(std::size_t bytes) noexcept {
  // Reserving whole alignment units keeps the start of the next event aligned too.
  const std::size_t need = round_up(bytes);
  const std::size_t capacity = arena_.size() * sizeof(std::max_align_t);
  // Compares with the space left instead of adding to used_, which cannot underflow because used_
  // stays at or below the capacity.
  if (need > capacity - used_) return nullptr;
  std::byte* p = reinterpret_cast<std::byte*>(arena_.data()) + used_;
  used_ += need;
  return p;
}

bool ClapEventStore::push(const clap::EventHeader& event) noexcept {
  // Fullness is tested before reserving, so a refused event takes no arena bytes.
  if (event.size < sizeof(clap::EventHeader) || full()) return false;
  std::byte* p = reserve(event.size);
  if (p == nullptr) return false;
  // Copies the whole event, not just the header, so the reference must be to the start of a
  // complete event of that size. A pointer inside the event is copied as a pointer; push_sysex is
  // the way to copy the bytes behind it.
  std::memcpy(p, &event, event.size);
  add_offset(offset_of(p));
  return true;
}

const clap::EventHeader* ClapEventStore::get(std::uint32_t index) const noexcept {
  if (index >= offsets_.size()) return nullptr;
  return reinterpret_cast<const clap::EventHeader*>(reinterpret_cast<const std::byte*>(arena_.data()) +
                                                    offsets_[index]);
}

ClapInputEventList::ClapInputEventList(std::size_t max_events, std::size_t max_bytes)
    : ClapEventStore(max_events, max_bytes) {
  // The table points back at this object, so the list has to stay at its address while a plug-in
  // holds events(). The base class forbids copying.
  interface_.ctx = this;
  interface_.size = [](const clap::InputEvents* list) -> std::uint32_t {
    return static_cast<const ClapInputEventList*>(list->ctx)->size();
  };
  interface_.get = [](const clap::InputEvents* list, std::uint32_t index) -> const clap::EventHeader* {
    return static_cast<const ClapInputEventList*>(list->ctx)->get(index);
  };
}

bool ClapInputEventList::push_sysex(std::uint32_t time, std::uint16_t port,
                                    std::span<const std::uint8_t> bytes) noexcept {
  // The event's size field has 32 bits, so longer data is refused instead of being cut.
  if (full() || bytes.size() > 0xFFFFFFFFu) return false;
  // One reservation holds the event and, right behind it, its bytes, so both fit or neither is
  // stored.
  std::byte* p = reserve(sizeof(clap::EventMidiSysex) + bytes.size());
  if (p == nullptr) return false;
  auto* copy = reinterpret_cast<std::uint8_t*>(p + sizeof(clap::EventMidiSysex));
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  clap::EventMidiSysex e{};
  // The header size covers the event struct alone; the trailing bytes are reached through buffer.
  e.header.size = sizeof(clap::EventMidiSysex);
  e.header.time = time;
  e.header.space_id = clap::kCoreEventSpaceId;
  e.header.type = clap::kEventMidiSysex;
  e.port_index = port;
  e.buffer = copy;
  e.size = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(p, &e, sizeof e);
  add_offset(offset_of(p));
  return true;
}

// Reorders the offsets only. The events stay where they are in the arena, so SysEx buffer pointers
// remain valid. With times 0, 10, 5 the third offset is lifted out, the 10 shifts right and the 5
// lands at index 1.
void ClapInputEventList::sort_by_time() noexcept {
  // Insertion sort: stable, allocation-free, linear on the usual sorted input.
  for (std::size_t i = 1; i < offsets_.size(); ++i) {
    const std::uint32_t moving = offsets_[i];
    // Read before the shifting starts, since the first shift overwrites slot i.
    const std::uint32_t t = get(static_cast<std::uint32_t>(i))->time;
    std::size_t j = i;
    while (j > 0 && get(static_cast<std::uint32_t>(j - 1))->time > t) {
      offsets_[j] = offsets_[j - 1];
      --j;
    }
    offsets_[j] = moving;
  }
}

ClapOutputEventList::ClapOutputEventList(std::size_t max_events, std::size_t max_bytes)
    : ClapEventStore(max_events, max_bytes) {
  interface_.ctx = this;
  // The event is copied during the call, so the plug-in may reuse its own memory afterwards. False
  // tells it the event was not taken.
  interface_.try_push = [](const clap::OutputEvents* list, const clap::EventHeader* event) -> bool {
    if (event == nullptr) return false;
    return static_cast<ClapOutputEventList*>(list->ctx)->push(*event);
  };
}

std::optional<std::string> clap_layout_refusal(const ClapPortLayout& layout) {
  // Checked first because the port lists are cut when this flag is false.
  if (!layout.within_limits) return std::string("the plug-in declares more audio ports or channels than the host serves");
  if (layout.outputs.empty() || layout.outputs.front() == 0) return std::string("the plug-in has no audio output");
  return std::nullopt;
}

ClapPortLayout ClapAudioBlock::single_ports(std::uint32_t inputs, std::uint32_t outputs) {
  ClapPortLayout layout;
  if (inputs > 0) layout.inputs.push_back(inputs);
  if (outputs > 0) layout.outputs.push_back(outputs);
  return layout;
}

// Lays out the channels one after another, inputs before outputs, each `frames` samples long. Two
// inputs and two outputs of 64 frames take 256 floats, and output channel 0 starts at sample 128.
ClapAudioBlock::ClapAudioBlock(const ClapPortLayout& layout, std::uint32_t frames) : frames_(frames) {
  std::size_t channels = 0;
  for (const auto n : layout.inputs) channels += n;
  for (const auto n : layout.outputs) channels += n;
  samples_.assign(channels * frames, 0.0f);
  // Sized in full before the ports take addresses into it; growing it later would leave their
  // data32 pointers dangling.
  channel_ptrs_.resize(channels);
  for (std::size_t c = 0; c < channels; ++c) channel_ptrs_[c] = samples_.data() + c * frames;
  // Runs on across both add_ports calls, so the outputs begin where the inputs ended.
  std::size_t next = 0;
  auto add_ports = [&](const std::vector<std::uint32_t>& counts, std::vector<clap::AudioBuffer>& ports) {
    for (const auto n : counts) {
      clap::AudioBuffer b{};
      b.data32 = channel_ptrs_.data() + next;
      b.channel_count = n;
      ports.push_back(b);
      next += n;
    }
  };
  add_ports(layout.inputs, inputs_);
  add_ports(layout.outputs, outputs_);
}

void ClapAudioBlock::clear() noexcept { std::fill(samples_.begin(), samples_.end(), 0.0f); }

clap::Process ClapAudioBlock::process_record(std::int64_t steady_time, std::uint32_t frames,
                                             const clap::EventTransport* transport, const clap::InputEvents* in,
                                             const clap::OutputEvents* out) noexcept {
  clap::Process p{};
  p.steady_time = steady_time;
  // A longer request is cut to the block's length, so the plug-in is not told of samples beyond
  // the buffers.
  p.frames_count = frames < frames_ ? frames : frames_;
  p.transport = transport;
  p.audio_inputs = inputs_.empty() ? nullptr : inputs_.data();
  p.audio_inputs_count = static_cast<std::uint32_t>(inputs_.size());
  p.audio_outputs = outputs_.empty() ? nullptr : outputs_.data();
  p.audio_outputs_count = static_cast<std::uint32_t>(outputs_.size());
  p.in_events = in;
  p.out_events = out;
  return p;
}

}  // namespace quorindel::plugins
