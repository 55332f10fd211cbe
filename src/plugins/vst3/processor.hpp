/*
 * Describes one block of audio work as it crosses the binary boundary between host and plug-in.
 * ProcessSetup fixes the mode, sample format, largest block and rate through setup_processing;
 * after activation and set_processing, process receives a ProcessData for each block. That record
 * only points at its audio buses, parameter queues, event lists and ProcessContext, so they must
 * outlive the call. Events and parameter points carry sample offsets that place them inside the
 * block. The assertions at the end pin the record layouts both sides rely on.
 */
#pragma once
// Our declarations of VST3 audio processing: speaker arrangements, the
// processing setup, audio bus buffers, the process context (transport),
// events (notes, poly pressure, data), parameter changes and IAudioProcessor
// with its ProcessData.
//
// Context positions: projectTimeMusic and barPositionMusic count quarter
// notes; at 120 BPM and 48 kHz, sample 96000 is quarter note 4.0.

#include "plugins/vst3/component.hpp"

namespace quorindel::plugins::vst3 {

using SpeakerArrangement = uint64;
using ParamId = uint32;
using ParamValue = double;
using Sample32 = float;
using Sample64 = double;

// An arrangement is a mask with one bit per speaker, so its channel count is the number of set
// bits: 0x3 gives two channels, 1 << 19 gives one.
inline constexpr SpeakerArrangement kArrEmpty = 0;
inline constexpr SpeakerArrangement kArrMono = SpeakerArrangement{1} << 19;   // centre speaker
inline constexpr SpeakerArrangement kArrStereo = 0x3;                         // left | right

// Modes and sample sizes are both plain int32 and share the values 0 and 1, so the compiler won't
// notice if the two are swapped.
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;

struct ProcessSetup {
  int32 process_mode;          // kRealtime
  int32 symbolic_sample_size;  // kSample32
  // The upper bound for ProcessData::num_samples; a block may be shorter. The three int32 fields
  // end at byte 12, and alignment puts sample_rate at 16.
  int32 max_samples_per_block;
  double sample_rate;
};

struct AudioBusBuffers {
  int32 num_channels;
  uint64 silence_flags;        // bit n: channel n is silent
  // symbolic_sample_size decides which member is valid. Either one points to num_channels
  // pointers, each leading to num_samples samples.
  union {
    Sample32** channel_buffers32;
    Sample64** channel_buffers64;
  };
};

struct Chord {
  uint8 key_note;
  uint8 root_note;
  int16 chord_mask;
};

struct FrameRate {
  uint32 frames_per_second;
  uint32 flags;
};

// ProcessContext::state bits.
inline constexpr uint32 kPlaying = 1u << 1;
inline constexpr uint32 kCycleActive = 1u << 2;
inline constexpr uint32 kRecording = 1u << 3;
// Each of these bits vouches for particular fields, which a reader should ignore while the bit is
// clear. kCycleValid covers both cycle ends and kTimeSigValid both halves of the signature;
// kCycleActive says only that looping is on.
inline constexpr uint32 kSystemTimeValid = 1u << 8;
inline constexpr uint32 kProjectTimeMusicValid = 1u << 9;
inline constexpr uint32 kTempoValid = 1u << 10;
inline constexpr uint32 kBarPositionValid = 1u << 11;
inline constexpr uint32 kCycleValid = 1u << 12;
inline constexpr uint32 kTimeSigValid = 1u << 13;
inline constexpr uint32 kContTimeValid = 1u << 17;

// In 4/4 at 120 BPM and 48 kHz, sample 120000 is 2.5 seconds in, so project_time_music is 5.0 and
// bar_position_music is 4.0.
struct ProcessContext {
  uint32 state;
  double sample_rate;
  int64 project_time_samples;
  int64 system_time;               // nanoseconds
  int64 continuous_time_samples;
  double project_time_music;       // quarter notes
  double bar_position_music;       // quarter notes, start of the current bar
  double cycle_start_music;
  double cycle_end_music;
  double tempo;                    // BPM
  int32 time_sig_numerator;
  int32 time_sig_denominator;
  Chord chord;
  int32 smpte_offset_subframes;
  FrameRate frame_rate;
  int32 samples_to_next_clock;
};

// --- events -------------------------------------------------------------------

inline constexpr uint16 kNoteOnEvent = 0;
inline constexpr uint16 kNoteOffEvent = 1;
inline constexpr uint16 kDataEvent = 2;
inline constexpr uint16 kPolyPressureEvent = 3;
inline constexpr uint16 kIsLive = 1;  // Event::flags

struct NoteOnEvent {
  int16 channel;
  int16 pitch;       // MIDI key 0..127
  float tuning;      // cents
  float velocity;    // 0..1
  int32 length;
  int32 note_id;     // -1 when unknown
};

// The fields are ordered differently from NoteOnEvent: velocity is at byte 4 here but 8 there, and
// note_id at 8 rather than 16. Read each event only through its own union member.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 note_id;
  float tuning;
};

struct DataEvent {
  uint32 size;
  uint32 type;
  // A pointer to the payload, not the payload itself: copying the event leaves both copies sharing
  // these bytes, which must stay alive until the reader is done.
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;    // 0..1
  int32 note_id;
};

// The largest members of the event union, declared for its size and
// alignment only.
struct NoteExpressionTextEvent {
  uint32 type_id;
  int32 note_id;
  uint32 text_len;
  const TChar* text;
};

struct Event {
  int32 bus_index;
  // Counted in samples from the start of the current block, not from the start of the project.
  int32 sample_offset;
  double ppq_position;
  uint16 flags;
  // `type` tells which member is valid. The fields before the union end at byte 20, and its
  // pointers' alignment moves it to 24.
  uint16 type;
  union {
    NoteOnEvent note_on;
    NoteOffEvent note_off;
    DataEvent data;
    PolyPressureEvent poly_pressure;
    NoteExpressionTextEvent note_expression_text;
  };
};

class IEventList : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

  virtual int32 get_event_count() = 0;
  virtual tresult get_event(int32 index, Event& e) = 0;
  virtual tresult add_event(Event& e) = 0;
};

// --- parameter changes ------------------------------------------------------------

class IParamValueQueue : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

  // One queue holds the changes of one parameter within a block. Points (0, 0.25) and (128, 0.75)
  // are two values of the same parameter, 128 samples apart; values are normalized to 0..1.
  virtual ParamId get_parameter_id() = 0;
  virtual int32 get_point_count() = 0;
  virtual tresult get_point(int32 index, int32& sample_offset, ParamValue& value) = 0;
  virtual tresult add_point(int32 sample_offset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

  virtual int32 get_parameter_count() = 0;
  // Don't pass the result to Ptr::adopt, which would release a reference the caller never
  // received; Ptr::share takes one of its own.
  virtual IParamValueQueue* get_parameter_data(int32 index) = 0;   // not a new reference
  virtual IParamValueQueue* add_parameter_data(const ParamId& id, int32& index) = 0;
};

// --- processing ------------------------------------------------------------------

struct ProcessData {
  int32 process_mode;
  int32 symbolic_sample_size;
  int32 num_samples;
  int32 num_inputs;             // audio input buses
  int32 num_outputs;            // audio output buses
  // The five int32 fields end at byte 20, so four bytes of padding precede the pointers. These are
  // raw pointers: copying the record adds no references.
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* input_parameter_changes;
  IParameterChanges* output_parameter_changes;
  IEventList* input_events;
  IEventList* output_events;
  ProcessContext* process_context;
};

class IAudioProcessor : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

  // Each array has one entry per audio bus, not per channel: a single stereo input is num_ins = 1
  // with kArrStereo. When the plug-in declines, get_bus_arrangement tells what it uses instead.
  virtual tresult set_bus_arrangements(SpeakerArrangement* inputs, int32 num_ins,
                                       SpeakerArrangement* outputs, int32 num_outs) = 0;
  virtual tresult get_bus_arrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  // Returns a result code, not a boolean: yes is kResultTrue, which is 0, so compare with it
  // rather than testing for non-zero.
  virtual tresult can_process_sample_size(int32 symbolic_sample_size) = 0;
  // A delay to compensate for, in samples: 480 at 48 kHz is 10 ms.
  virtual uint32 get_latency_samples() = 0;
  // Call this while the component is inactive, because the plug-in may size its buffers from the
  // setup when it is activated.
  virtual tresult setup_processing(ProcessSetup& setup) = 0;
  virtual tresult set_processing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  // Frames of output after the input went silent: kNoTail none,
  // kInfiniteTail never ending.
  virtual uint32 get_tail_samples() = 0;

  static constexpr uint32 kNoTail = 0;
  // Test for this value before doing arithmetic: in 32 bits, adding a 512-sample block to it wraps
  // to 511.
  static constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;
};

// A failed assertion here means a field was moved or resized, and a plug-in built against the
// standard layout would read the wrong bytes.
static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, sample_rate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silence_flags) == 8);
static_assert(offsetof(AudioBusBuffers, channel_buffers32) == 16);
static_assert(sizeof(Chord) == 4);
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sample_rate) == 8);
static_assert(offsetof(ProcessContext, project_time_samples) == 16);
static_assert(offsetof(ProcessContext, continuous_time_samples) == 32);
static_assert(offsetof(ProcessContext, project_time_music) == 40);
static_assert(offsetof(ProcessContext, bar_position_music) == 48);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, time_sig_numerator) == 80);
static_assert(offsetof(ProcessContext, time_sig_denominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpte_offset_subframes) == 92);
static_assert(offsetof(ProcessContext, frame_rate) == 96);
static_assert(offsetof(ProcessContext, samples_to_next_clock) == 104);
static_assert(sizeof(NoteOnEvent) == 20);
static_assert(sizeof(NoteOffEvent) == 16);
static_assert(sizeof(DataEvent) == 16);
static_assert(sizeof(PolyPressureEvent) == 12);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, ppq_position) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, note_on) == 24);
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, input_parameter_changes) == 40);
static_assert(offsetof(ProcessData, input_events) == 56);
static_assert(offsetof(ProcessData, process_context) == 72);

}  // namespace quorindel::plugins::vst3
