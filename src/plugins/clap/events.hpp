#pragma once
// Our declarations of the CLAP event records: the common event header, the
// note, parameter-value, MIDI, SysEx and transport events. Layouts follow the CLAP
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

// Core event types.
inline constexpr std::uint16_t kEventNoteOn = 0;
inline constexpr std::uint16_t kEventNoteOff = 1;
inline constexpr std::uint16_t kEventNoteChoke = 2;
inline constexpr std::uint16_t kEventNoteEnd = 3;
inline constexpr std::uint16_t kEventNoteExpression = 4;
inline constexpr std::uint16_t kEventParamValue = 5;
inline constexpr std::uint16_t kEventParamMod = 6;
inline constexpr std::uint16_t kEventParamGestureBegin = 7;
inline constexpr std::uint16_t kEventParamGestureEnd = 8;
inline constexpr std::uint16_t kEventTransport = 9;
inline constexpr std::uint16_t kEventMidi = 10;
inline constexpr std::uint16_t kEventMidiSysex = 11;
inline constexpr std::uint16_t kEventMidi2 = 12;

// Flags of EventHeader::flags.
inline constexpr std::uint32_t kEventIsLive = 1u << 0;
inline constexpr std::uint32_t kEventDontRecord = 1u << 1;

// A parameter, port, note or timer id; kInvalidId means "none".
using Id = std::uint32_t;
inline constexpr Id kInvalidId = 0xFFFFFFFFu;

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

// Note on / off / choke / end. -1 in note_id, port_index, channel or key
// means "any" (wildcard); velocity is 0..1.
struct EventNote {
  EventHeader header;
  std::int32_t note_id = -1;
  std::int16_t port_index = -1;
  std::int16_t channel = -1;  // 0..15
  std::int16_t key = -1;      // 0..127
  double velocity = 0.0;
};
static_assert(sizeof(EventNote) == 40);
static_assert(offsetof(EventNote, header) == 0);
static_assert(offsetof(EventNote, note_id) == 16);
static_assert(offsetof(EventNote, port_index) == 20);
static_assert(offsetof(EventNote, channel) == 22);
static_assert(offsetof(EventNote, key) == 24);
static_assert(offsetof(EventNote, velocity) == 32);

// A parameter value in the parameter's own range (its info's min..max).
// note_id, port_index, channel and key -1 address the parameter globally.
struct EventParamValue {
  EventHeader header;
  Id param_id = kInvalidId;
  void* cookie = nullptr;      // the info's cookie, or nullptr
  std::int32_t note_id = -1;
  std::int16_t port_index = -1;
  std::int16_t channel = -1;
  std::int16_t key = -1;
  double value = 0.0;
};
static_assert(sizeof(EventParamValue) == 56);
static_assert(offsetof(EventParamValue, header) == 0);
static_assert(offsetof(EventParamValue, param_id) == 16);
static_assert(offsetof(EventParamValue, cookie) == 24);
static_assert(offsetof(EventParamValue, note_id) == 32);
static_assert(offsetof(EventParamValue, port_index) == 36);
static_assert(offsetof(EventParamValue, channel) == 38);
static_assert(offsetof(EventParamValue, key) == 40);
static_assert(offsetof(EventParamValue, value) == 48);

// A short MIDI 1.0 message on a note port.
struct EventMidi {
  EventHeader header;
  std::uint16_t port_index = 0;
  std::uint8_t data[3] = {0, 0, 0};
};
static_assert(sizeof(EventMidi) == 24);
static_assert(offsetof(EventMidi, header) == 0);
static_assert(offsetof(EventMidi, port_index) == 16);
static_assert(offsetof(EventMidi, data) == 18);

// A complete system-exclusive message (F0 ... F7); the bytes belong to the
// sender and stay valid until the process call returns.
struct EventMidiSysex {
  EventHeader header;
  std::uint16_t port_index = 0;
  const std::uint8_t* buffer = nullptr;
  std::uint32_t size = 0;
};
static_assert(sizeof(EventMidiSysex) == 40);
static_assert(offsetof(EventMidiSysex, header) == 0);
static_assert(offsetof(EventMidiSysex, port_index) == 16);
static_assert(offsetof(EventMidiSysex, buffer) == 24);
static_assert(offsetof(EventMidiSysex, size) == 32);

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
