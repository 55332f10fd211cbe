#pragma once
// Our declarations of the CLAP event records the host builds itself: the
// common event header and the transport event. Layouts follow the CLAP
// binary interface (C structs, natural alignment, x86-64 / AArch64); the
// static_asserts pin every size and offset. Beat and second positions are
// fixed-point: the value times 2^31 in a signed 64-bit integer.

#include <cstddef>
#include <cstdint>

namespace quorindel::plugins::clap {

// Fixed-point scale of beat times and second times.
inline constexpr std::int64_t kBeatTimeFactor = std::int64_t{1} << 31;
inline constexpr std::int64_t kSecTimeFactor = std::int64_t{1} << 31;

// Event space of the core events.
inline constexpr std::uint16_t kCoreEventSpaceId = 0;

// Core event types (only those the host builds here).
inline constexpr std::uint16_t kEventTransport = 9;

struct EventHeader {
  std::uint32_t size = 0;      // size of the whole event, header included
  std::uint32_t time = 0;      // sample offset inside the block
  std::uint16_t space_id = 0;  // kCoreEventSpaceId for core events
  std::uint16_t type = 0;      // event type within the space
  std::uint32_t flags = 0;     // event flags (live, don't-record)
};

static_assert(sizeof(EventHeader) == 16);
static_assert(offsetof(EventHeader, size) == 0);
static_assert(offsetof(EventHeader, time) == 4);
static_assert(offsetof(EventHeader, space_id) == 8);
static_assert(offsetof(EventHeader, type) == 10);
static_assert(offsetof(EventHeader, flags) == 12);

// Flags of EventTransport::flags.
inline constexpr std::uint32_t kTransportHasTempo = 1u << 0;
inline constexpr std::uint32_t kTransportHasBeatsTimeline = 1u << 1;
inline constexpr std::uint32_t kTransportHasSecondsTimeline = 1u << 2;
inline constexpr std::uint32_t kTransportHasTimeSignature = 1u << 3;
inline constexpr std::uint32_t kTransportIsPlaying = 1u << 4;
inline constexpr std::uint32_t kTransportIsRecording = 1u << 5;
inline constexpr std::uint32_t kTransportIsLoopActive = 1u << 6;
inline constexpr std::uint32_t kTransportIsWithinPreRoll = 1u << 7;

// The transport event (type kEventTransport): 104 bytes.
struct EventTransport {
  EventHeader header;
  std::uint32_t flags = 0;              // kTransport... bits
  std::int64_t song_pos_beats = 0;      // beats x kBeatTimeFactor
  std::int64_t song_pos_seconds = 0;    // seconds x kSecTimeFactor
  double tempo = 0.0;                   // BPM
  double tempo_inc = 0.0;               // tempo change per sample
  std::int64_t loop_start_beats = 0;
  std::int64_t loop_end_beats = 0;
  std::int64_t loop_start_seconds = 0;
  std::int64_t loop_end_seconds = 0;
  std::int64_t bar_start = 0;           // beat time of the current bar's start
  std::int32_t bar_number = 0;          // the bar at song position 0 is bar 0
  std::uint16_t tsig_num = 0;           // time-signature numerator
  std::uint16_t tsig_denom = 0;         // time-signature denominator
};

static_assert(sizeof(EventTransport) == 104);
static_assert(offsetof(EventTransport, header) == 0);
static_assert(offsetof(EventTransport, flags) == 16);
static_assert(offsetof(EventTransport, song_pos_beats) == 24);
static_assert(offsetof(EventTransport, song_pos_seconds) == 32);
static_assert(offsetof(EventTransport, tempo) == 40);
static_assert(offsetof(EventTransport, tempo_inc) == 48);
static_assert(offsetof(EventTransport, loop_start_beats) == 56);
static_assert(offsetof(EventTransport, loop_end_beats) == 64);
static_assert(offsetof(EventTransport, loop_start_seconds) == 72);
static_assert(offsetof(EventTransport, loop_end_seconds) == 80);
static_assert(offsetof(EventTransport, bar_start) == 88);
static_assert(offsetof(EventTransport, bar_number) == 96);
static_assert(offsetof(EventTransport, tsig_num) == 100);
static_assert(offsetof(EventTransport, tsig_denom) == 102);

}  // namespace quorindel::plugins::clap
