#pragma once
// Mixer: the engine's real-time mixing graph at one sample rate. It owns 64
// sample voices, the instrument channels with their insert racks and plug-in
// instrument sources, the buses, two send returns, the master rack and
// volume, the playlist audio-clip layer, a recorder tap and the meter values.
//
//   Mixer mixer(48000);
//   mixer.set_instrument_channel(3, {.volume = 0.8f, .send_a = 0.5f});
//   mixer.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, VoiceRoute::Instrument{3});
//   mixer.process_block(library.samples(), device_buffer);   // interleaved L R
//
// The live mixer lives in the audio device callback, which applies engine
// commands to it between buffers and calls process_block; an offline render
// configures a private mixer the same way and pulls frames with next_sample.
// Every operation runs on the thread that owns the mixer, never overlapping.
//
// Per frame (the graph): voices add into their instrument's input or the
// master sum; plug-in sources add into their instrument's input when louder
// than 1e-8; each instrument that received input this frame runs (unless
// muted or soloed out) its rack, recorder tap, fader and pan, goes to its bus
// or the master sum, and feeds both sends pre-fader (an instrument tap that
// heard nothing this frame records a silent frame: a take lasts as long as
// the time it covered); buses that received input run their rack, fader and
// pan into the master sum. A rack whose input ended rings out: it runs on
// silence, after the racks that were fed, until its output has stayed below
// -100 dBFS for 256 frames plus its processors' longest tail, then sleeps
// until fed again (a muted or soloed-out channel stops at once and stays
// silent); both send racks and
// the master rack run every frame; the playing clip layer joins before the
// master rack; master volume, then a clamp to -1..1 (a sample that is not
// finite becomes 0 first). Pan law: see mixer_pan.hpp.
//
// Latency compensation: a rack delays what passes through it by its plug-in
// inserts' latency (InstrumentRack::latency_frames). The mixer lines up every
// path at the points where they merge, with delay lines sized beforehand:
// each instrument channel's rack output is delayed to the longest instrument
// rack's latency A (so its fader, bus and both sends get it aligned); voices
// that go straight to the master are delayed by A too; bus outputs and send
// returns are delayed to the longest bus or send rack's latency D, and the
// master-routed channels by D; the clip layer reads the clip audio the
// master rack's latency M ahead. A voice's note therefore reaches the output
// A + D + M frames after it starts (compensated_latency), and a plug-in
// source's note its own latency later still: timed events are applied that
// much before their frame (event_lead_frames), and a re-base while playing
// renders at least that many lead-in frames (the clip layer plays its part
// of them), so everything sounds on its frame. A latency change re-sizes the
// lines and starts them silent, as a seek does. Side-chain keys are not
// delayed: a processor after the first stage hears its key early.
//
// Real time: neither rendering nor the operations the engine's commands call
// allocate, free or wait for a lock the UI holds. Effect chains arrive built
// (BuiltChain, made by the sender), clip lists arrive with the room for their
// prepared form (PlaylistClips), the per-instrument and per-bus tables and
// the meter maps grow only into room the sender provided beforehand
// (provide_room, with a MixerRoom made by the sender; without it a table
// grows on the spot as a last resort, counted by unplanned_growth_count),
// the recorder tap appends only into the record buffer's own room, and the
// plug-in control registry is only ever tried. The set_..._effects forms that
// take effect models build the chain on the calling thread: they are for
// offline renders and tests.
//
// What a control operation replaces - processors (built-in and plug-in),
// plug-in sources, tunings, the clip list and the prepared clips, the record
// buffer and other shared handles - goes to the retire ring attached with
// set_retire_ring, to be destroyed by a non-real-time thread. Only when that
// ring is full, or when no ring is attached (offline renders), is it
// destroyed in place, by the thread that called the operation.
//
// [SECTION] channel records
// [SECTION] table room
// [SECTION] Mixer: rendering
// [SECTION] Mixer: control operations
// [SECTION] Mixer: inspection
// [SECTION] Mixer: state

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/clip_layer.hpp"
#include "audio/instrument_rack.hpp"
#include "audio/meters.hpp"
#include "audio/record_buffer.hpp"
#include "audio/retire_ring.hpp"
#include "audio/voice.hpp"
#include "core/flat_map.hpp"
#include "dsp/effect.hpp"
#include "model/effect_model.hpp"
#include "model/playlist.hpp"
#include "model/sample.hpp"
#include "model/tuning.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/instrument_source.hpp"
#include "plugins/transport_state.hpp"

namespace quorindel::audio {

// [SECTION] channel records -------------------------------------------------------

// The channel settings of one instrument. Without an entry an instrument
// behaves as these defaults.
struct InstChannel {
  float volume = 1.0f;  // linear
  float pan = 0.0f;     // -1..+1
  float send_a = 0.0f;  // linear send level to return A
  float send_b = 0.0f;  // linear send level to return B
  bool muted = false;
  bool solo = false;
  friend bool operator==(const InstChannel&, const InstChannel&) = default;
};

// The channel settings of one bus. Without an entry a bus is silent
// (volume 0) until its channel is set.
struct BusChannel {
  float volume = 0.0f;  // linear
  float pan = 0.0f;     // -1..+1
  friend bool operator==(const BusChannel&, const BusChannel&) = default;
};

// Where the recorder tap listens; the numbers are the command's encoding.
enum class RecorderMode : std::uint64_t { Off = 0, Master = 1, Send = 2, Instrument = 3 };

// Room reserved at creation.
inline constexpr std::size_t kMixerInstrumentRoom = 64;
inline constexpr std::size_t kMixerBusRoom = 16;

// [SECTION] latency compensation -----------------------------------------------------

// The longest compensation delay one line holds: 16 plug-in blocks of 63
// frames and more (21 ms at 48 kHz). A path that would need more is delayed
// this much.
inline constexpr std::uint32_t kCompensationRoomFrames = 1024;

// A delay line of the latency compensation: `length` frames (0: passes the
// frame through) in room the mixer allocated beforehand (`data`, at least
// kCompensationRoomFrames frames). Never allocates.
struct CompensationLine {
  dsp::StereoFrame* data = nullptr;
  std::uint32_t length = 0;
  std::uint32_t at = 0;

  // The frame that went in `length` frames ago (silence at first).
  dsp::StereoFrame process(dsp::StereoFrame in) noexcept {
    if (length == 0) return in;
    const dsp::StereoFrame out = data[at];
    data[at] = in;
    if (++at == length) at = 0;
    return out;
  }
  // process() over each frame of a block, in place.
  void process_block(std::span<dsp::StereoFrame> frames) noexcept {
    if (length == 0) return;
    for (dsp::StereoFrame& f : frames) f = process(f);
  }
  // Silence in the line, kept at its length.
  void clear() noexcept {
    for (std::uint32_t i = 0; i < length; ++i) data[i] = {};
    at = 0;
  }
  // A new length (at most kCompensationRoomFrames), starting silent; nothing
  // when it stays the same.
  void resize(std::uint32_t frames) noexcept {
    frames = frames < kCompensationRoomFrames ? frames : kCompensationRoomFrames;
    if (frames == length) return;
    length = frames;
    clear();
  }
};

// The longest stretch of frames the graph renders at once: render_frames
// takes longer spans in pieces of this many frames.
inline constexpr std::size_t kMixBlockFrames = 256;

// [SECTION] table room --------------------------------------------------------------

// Room for the mixer's per-instrument and per-bus tables (and the meter maps
// it publishes), allocated on the sending side and handed to the audio thread
// (Mixer::provide_room, the ProvideMixerRoom command) before the first
// command that addresses more instruments or buses than the mixer has room
// for. MixerRoomPlanner (chain_commands.hpp) decides when one is needed.
class MixerRoom {
 public:
  MixerRoom() noexcept;
  // Room for `instruments` instruments and `buses` buses (allocates).
  MixerRoom(std::size_t instruments, std::size_t buses);
  MixerRoom(MixerRoom&&) noexcept;
  MixerRoom& operator=(MixerRoom&&) noexcept;
  ~MixerRoom();

  std::size_t instruments() const noexcept;
  std::size_t buses() const noexcept;
  // Non-zero while it holds tables (retire ring test).
  std::size_t capacity() const noexcept { return tables_ ? instruments() + buses() + 1 : 0; }

 private:
  friend class Mixer;
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

class Mixer {
 public:
  explicit Mixer(std::uint32_t sample_rate);
  ~Mixer();
  Mixer(Mixer&&) noexcept;
  Mixer& operator=(Mixer&&) noexcept;
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // [SECTION] Mixer: rendering ------------------------------------------------------

  // Starts a sample voice in the slot pick_voice chooses (a stolen voice is
  // cut off at once). The position starts at max(start, 0) (NaN: 0), in the
  // sample's own samples; gain, pan and rate are stored as given. Rate 1 plays
  // the sample at the pitch it was recorded at: a sample at another rate than
  // the mixer's advances by rate x its rate / the mixer's rate per frame.
  void trigger(model::SampleId sample, float gain, float pan, float rate, float start_samples, VoiceRoute route);

  // Renders one device buffer of interleaved stereo frames: output.size() / 2
  // frames (an odd last float is left untouched). Prepares a changed clip
  // list first, pushes plug-in transport changes, advances the clock and
  // publishes the block's meters when the meter lock is free.
  void process_block(std::span<const model::Sample> library, std::span<float> output);

  // process_block in pieces, so that the device callback can start events on
  // their frame inside a buffer: begin_buffer does the per-buffer work before
  // the first frame, render_frames renders the next output.size() / 2 frames
  // (any number of calls, each settling voices triggered since the last one),
  // end_buffer publishes the buffer's meters. begin + one render + end is
  // exactly process_block.
  void begin_buffer(std::span<const model::Sample> library);
  void render_frames(std::span<const model::Sample> library, std::span<float> output);
  void end_buffer() noexcept;

  // Renders one frame at a time through the whole graph (on) instead of a
  // stretch of frames per stage (off, the default). The two give the same
  // output, meters and state bit for bit; the frame form is the reference
  // the block form is checked against (tests, benchmarks).
  void set_frame_by_frame(bool on) noexcept { frame_by_frame_ = on; }

  // One frame for offline rendering: prepares a changed clip list, pushes
  // plug-in transport changes and recomputes solo, then renders one frame;
  // the clock, levels and meters are left alone.
  dsp::StereoFrame next_sample(std::span<const model::Sample> library);

  // [SECTION] Mixer: control operations ----------------------------------------------
  // Called between buffers by the thread that renders. Lists handed in are
  // taken over; whatever they replace is retired (see the header comment).
  // Unknown instrument and bus ids create their entries.

  // Attaches the ring that takes what later operations replace (set at
  // start-up, before the mixer moves to its thread; nullptr detaches). The
  // thread that owns the mixer becomes the ring's one producer; a
  // non-real-time thread collects it.
  void set_retire_ring(SharedRetireRing ring) noexcept { retire_ring_ = std::move(ring); }
  const SharedRetireRing& retire_ring() const noexcept { return retire_ring_; }

  // Makes the tables at least as large as `room` (moving the entries over,
  // no allocation) and retires the old tables; never shrinks them.
  void provide_room(MixerRoom room) noexcept;

  // Stores the channel as given (no clamping), then recomputes any-solo.
  void set_instrument_channel(std::uint64_t instrument, const InstChannel& channel);
  // Stores the channel's volume alone (no clamping); the rest of the channel
  // keeps its settings (defaults for a new entry).
  void set_instrument_volume(std::uint64_t instrument, float volume);
  // Keeps `tuning` as the instrument's and installs the chain (built by the
  // sender with that tuning) as its rack's built-in processors.
  void set_instrument_chain(std::uint64_t instrument, BuiltChain chain, model::Tuning tuning);
  // The same, building the chain here at the mixer's rate (offline, tests).
  void set_instrument_effects(std::uint64_t instrument, const model::EffectChain& chain, model::Tuning tuning);
  // Moves parameters of the instrument's built-in processor `index` (its
  // position among the enabled slots) in place, keeping its state; nothing
  // when the instrument, the processor or its kind does not match.
  void update_instrument_effect(std::uint64_t instrument, std::size_t index, const model::EffectKind& kind) noexcept;
  // The same for any rack: an instrument's, a bus's, a send return's or the
  // master's (an instrument source target changes nothing).
  void update_rack_effect(const plugins::PluginRackTarget& rack, std::size_t index,
                          const model::EffectKind& kind) noexcept;
  void set_instrument_plugin_processors(std::uint64_t instrument, std::vector<dsp::EffectPtr> processors);
  // Installs (replacing) or, with nullptr, removes the instrument's source.
  void set_plugin_instrument_processor(std::uint64_t instrument, plugins::PluginInstrumentSourcePtr source);
  // Removes the instrument's source and hands it to the caller (nullptr
  // without one): for an offline render that lends its sources to one mixer
  // after another.
  plugins::PluginInstrumentSourcePtr take_plugin_instrument_processor(std::uint64_t instrument);
  // Forwards a note to the instrument's source; nothing without a source.
  void trigger_plugin_instrument_note(std::uint64_t instrument, const plugins::PluginInstrumentMidiBundle& note);
  void release_plugin_instrument_note(std::uint64_t instrument, const plugins::PluginInstrumentMidiBundle& note);

  void set_bus_channel(std::uint64_t bus, float volume, float pan);
  // Installs a chain the sender built with the global tuning.
  void set_bus_chain(std::uint64_t bus, BuiltChain chain);
  // Builds the chain here with the global tuning (offline, tests).
  void set_bus_effects(std::uint64_t bus, const model::EffectChain& chain);
  void set_bus_plugin_processors(std::uint64_t bus, std::vector<dsp::EffectPtr> processors);
  // Routes the instrument's channel output to `bus`, or to the master sum.
  void set_bus_routing(std::uint64_t instrument, std::optional<std::uint64_t> bus);

  // Send index 0 or 1; any other index changes nothing (the processors
  // handed in are retired unused).
  void set_send_chain(std::uint64_t send_index, BuiltChain chain);
  void set_send_effects(std::uint64_t send_index, const model::EffectChain& chain);
  void set_send_plugin_processors(std::uint64_t send_index, std::vector<dsp::EffectPtr> processors);
  void set_master_chain(BuiltChain chain);
  void set_master_effects(const model::EffectChain& chain);
  void set_master_plugin_processors(std::vector<dsp::EffectPtr> processors);
  // Stores the volume clamped to 0..1 (NaN: 0). 1.5 -> 1.0, -0.2 -> 0.0.
  void set_master_volume(float volume);
  // Racks already built keep their tuning until their chain is set again.
  void set_global_tuning(model::Tuning tuning);

  // Replaces the clip list; it is prepared again at the next block, into the
  // room the list brought.
  void sync_playlist_clips(PlaylistClips clips);
  // Stores mode, target and buffer handle. When arming (mode not Off) with a
  // buffer, the buffer is emptied first: at once when its lock is free,
  // otherwise by the first tap that gets the lock (nothing is appended
  // before), so arming never waits for the UI.
  void set_recorder(RecorderMode mode, std::uint64_t target, SharedRecordBuffer buffer);
  void set_meters(SharedMeters meters);
  void set_transport_sync(plugins::SharedPluginTransportState transport,
                          plugins::SharedPluginControlRegistry controls);

  // The scheduler's transport sync: tempo = max(tempo, 1); the clock is
  // re-based to `position` unless playback simply continues (playing before
  // and now, same generation, within 4096 samples of the mixer's own count).
  // A re-base renders `lead_in` frames before the clock moves on from
  // `position` (the clip layer stays silent during them). A changed tempo
  // prepares the audio clips again at the next block, so they keep their
  // recorded pitch and land on their beats; while playback simply continues
  // it also moves the mixer's own count to the same beat at the new tempo
  // (retime_frame: 48000 at 120 BPM becomes 96000 at 60) before the count is
  // compared with `position`.
  void apply_transport_sync(std::uint64_t position, std::uint64_t generation, float tempo, bool playing,
                            std::uint32_t lead_in = 0);

  // Silences every voice, sends All Notes Off (CC 123) on channels 0..15 to
  // every registered VST3 control, and calls all_notes_off on every source.
  // The VST3 messages only try the registry's lock: when it is busy they go
  // out at the start of the next block that gets it.
  void all_notes_off();

  // Pushes tempo and play-state changes of the plug-in transport to every
  // registered VST3 control (at most once per change). Called at the start of
  // every block and offline frame; when the registry's lock is busy the
  // change stays pending for the next block.
  void sync_plugin_transport();

  // Replaceable racks (created on first use), e.g. for an offline renderer
  // that builds its own processors.
  InstrumentRack& instrument_rack(std::uint64_t instrument);
  InstrumentRack& bus_rack(std::uint64_t bus);
  InstrumentRack& send_rack(std::size_t send_index);  // 0 or 1 (throws std::out_of_range otherwise)
  InstrumentRack& master_rack() noexcept { return master_rack_; }

  // [SECTION] Mixer: inspection ------------------------------------------------------

  std::span<const Voice, kVoiceCount> voices() const noexcept { return voices_; }
  std::size_t active_voice_count() const noexcept;
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  float master_volume() const noexcept { return master_volume_; }
  float tempo() const noexcept { return tempo_; }
  bool is_playing() const noexcept { return playing_; }
  bool any_solo() const noexcept { return any_solo_; }
  const model::Tuning& global_tuning() const noexcept { return global_tuning_; }
  std::optional<InstChannel> instrument_channel(std::uint64_t instrument) const noexcept;
  std::optional<BusChannel> bus_channel(std::uint64_t bus) const noexcept;
  std::optional<std::uint64_t> bus_route(std::uint64_t instrument) const noexcept;
  const model::Tuning* instrument_tuning(std::uint64_t instrument) const noexcept;
  bool has_plugin_source(std::uint64_t instrument) const noexcept;
  // How many frames after a note reaches it the instrument's source sounds
  // it (plugins::plugin_instrument_latency); 0 without a source.
  std::uint32_t plugin_source_latency(std::uint64_t instrument) const noexcept;
  // The frames from a voice's start to its sound at the output: the
  // compensated latency of every path, A + D + M (see the header comment).
  // 0 without plug-in inserts; an instrument insert and a master insert of
  // 63 frames each: 126.
  std::uint32_t compensated_latency() const noexcept { return compensated_latency_; }
  // How many frames before its frame a timed event is applied: the
  // compensated latency, plus the source's latency for a note to the plug-in
  // source of `plugin_instrument`.
  std::uint32_t event_lead_frames(std::optional<std::uint64_t> plugin_instrument) const noexcept;
  // The largest event_lead_frames of any event: the fewest lead-in frames a
  // re-base while playing renders.
  std::uint32_t max_event_lead() const noexcept;
  const SharedMeters& meters() const noexcept { return meters_; }
  RecorderMode recorder_mode() const noexcept { return recorder_mode_; }
  std::uint64_t recorder_target() const noexcept { return recorder_target_; }
  std::span<const PreparedClip> prepared_clips() const noexcept { return playlist_.prepared(); }
  // Times a table or meter map had to grow on this thread because no room
  // had been provided (0 when the sender plans room as it should).
  std::uint64_t unplanned_growth_count() const noexcept { return unplanned_growths_; }
  // Room of the per-instrument and per-bus tables.
  std::size_t instrument_room() const noexcept;
  std::size_t bus_room() const noexcept;
  bool clips_dirty() const noexcept { return clips_dirty_; }
  // Clock: the transport position at the last re-base, frames rendered since,
  // the position of the current block's first frame and the play generation.
  std::uint64_t transport_base_position() const noexcept { return transport_base_; }
  std::uint32_t frames_since_sync() const noexcept { return frames_since_sync_; }
  std::uint64_t block_start_position() const noexcept { return block_start_; }
  // Lead-in frames still to render before the clock moves (see
  // apply_transport_sync).
  std::uint32_t lead_in_frames() const noexcept { return lead_in_; }
  std::uint64_t transport_generation() const noexcept { return generation_; }
  // The peaks of the block being rendered or last rendered.
  float master_peak() const noexcept { return master_peak_; }
  std::array<float, 2> send_levels() const noexcept { return send_levels_; }

 private:
  // [SECTION] Mixer: state -----------------------------------------------------------
  friend class MixerRoom;
  struct InstrumentState;
  struct BusState;
  class FrameInputs;
  class BlockInputs;

  std::uint32_t ensure_instrument(std::uint64_t id);
  std::uint32_t ensure_bus(std::uint64_t id);
  const InstrumentState* find_instrument(std::uint64_t id) const noexcept;
  InstrumentState* find_instrument(std::uint64_t id) noexcept;
  const BusState* find_bus(std::uint64_t id) const noexcept;
  void recompute_any_solo() noexcept;
  // Re-sizes every compensation line from the racks' latencies (a line whose
  // length changes starts silent).
  void recompute_compensation() noexcept;
  // Points every compensation line into the delay room again (after the room
  // moved), each starting silent.
  void point_compensation_lines() noexcept;
  // Hands what an operation replaced to the retire ring (an empty value is
  // simply dropped); without a ring, or when it is full, it dies here.
  template <class T>
  void retire(T replaced) noexcept {
    if (retire_ring_) retire_ring_->retire_unless_empty(std::move(replaced));
  }
  // Only a custom tuning holds heap data worth a slot.
  void retire_tuning(model::Tuning replaced) noexcept {
    if (replaced.custom() != nullptr) retire(std::move(replaced));
  }
  void prepare_clips_if_dirty(std::span<const model::Sample> library) noexcept;
  void settle_new_voices(std::span<const model::Sample> library) noexcept;
  void begin_block() noexcept;
  void retry_vst3_notes_off();
  bool send_vst3_notes_off();
  void publish_meters() noexcept;
  void tap(float left, float right) noexcept;
  template <class Map>
  void publish_levels(Map& into, Map& spare, std::size_t wanted) noexcept;

  // The frame graph, one stage per function, in the order they run.
  dsp::StereoFrame render_frame(std::span<const model::Sample> library);
  void clear_frame() noexcept;
  void feed_instrument(std::uint32_t slot, dsp::StereoFrame frame) noexcept;
  dsp::StereoFrame render_voices(std::span<const model::Sample> library, dsp::StereoFrame master) noexcept;
  void render_sources();
  void gather_bus_inputs() noexcept;
  dsp::StereoFrame render_instruments(const FrameInputs& inputs, dsp::StereoFrame master);
  dsp::StereoFrame render_instrument(InstrumentState& st, const FrameInputs& inputs, dsp::StereoFrame master);
  dsp::StereoFrame render_buses(const FrameInputs& inputs, dsp::StereoFrame master);
  dsp::StereoFrame render_bus(BusState& b, const FrameInputs& inputs, dsp::StereoFrame master);
  dsp::StereoFrame render_sends(const FrameInputs& inputs, dsp::StereoFrame master);
  dsp::StereoFrame render_clip_layer(std::span<const model::Sample> library, dsp::StereoFrame master) const noexcept;
  dsp::StereoFrame render_master(const FrameInputs& inputs, dsp::StereoFrame master);

  // The same graph a stretch of frames at a time (mixer_graph.cpp): voices
  // into per-instrument blocks, then each stage over the stretches where
  // the set of fed instruments stays the same, every sum added in the frame
  // graph's order.
  bool can_render_blocks() const noexcept;
  std::size_t ring_out_room(std::size_t frames) const noexcept;
  std::size_t render_block(std::span<const model::Sample> library, std::span<float> output, std::size_t frames);
  void render_voice_block(std::span<const model::Sample> library, std::size_t frames) noexcept;
  void render_segment(std::span<const model::Sample> library, std::span<float> output, std::size_t from,
                      std::size_t to);
  void render_instrument_block(InstrumentState& st, const BlockInputs& inputs, std::size_t from, std::size_t to);
  void render_bus_block(BusState& b, const BlockInputs& inputs, std::size_t from, std::size_t to);
  std::uint32_t bus_block_for(BusState& b, std::uint32_t slot, std::size_t from, std::size_t to) noexcept;

  // Block scratch, kMixBlockFrames frames each: the raw input of each
  // instrument the voices feed (at most one per voice), the channel sums of
  // the buses (kMixerBusRoom; more buses render frame by frame), the master
  // sum, both send sums and returns, one channel's output, a side-chain
  // key with its presence flags, and frame peaks.
  std::vector<dsp::StereoFrame> instrument_blocks_;
  std::vector<dsp::StereoFrame> bus_blocks_;
  std::vector<dsp::StereoFrame> master_block_;
  std::vector<dsp::StereoFrame> send_blocks_;
  std::vector<dsp::StereoFrame> channel_block_;
  std::vector<dsp::StereoFrame> key_block_;
  std::vector<std::uint8_t> key_present_;
  std::vector<float> peak_block_;  // two blocks of frame peaks
  // Per voice, within the block being rendered: the frame it stopped
  // feeding at (the block's length while it plays on) and the instrument
  // slot it feeds (kNoSlot-like max for the master sum or an idle voice).
  std::array<std::uint32_t, kVoiceCount> voice_end_{};
  std::array<std::uint32_t, kVoiceCount> voice_slot_{};
  std::uint32_t instrument_blocks_used_ = 0;
  std::uint32_t bus_blocks_used_ = 0;
  bool frame_by_frame_ = false;

  std::array<Voice, kVoiceCount> voices_{};
  std::array<VoiceStep, kVoiceCount> voice_steps_{};  // of the Resampled voices

  // Per-instrument and per-bus state in append-only tables (indices stay
  // valid), found by id through sorted index maps.
  std::vector<InstrumentState> instruments_;
  core::FlatMap<std::uint64_t, std::uint32_t> instrument_index_;
  std::vector<BusState> buses_;
  core::FlatMap<std::uint64_t, std::uint32_t> bus_index_;
  // Instruments that hold a plug-in source.
  std::vector<std::uint32_t> source_slots_;
  // Per-frame scratch: instruments with input this frame (in the order they
  // got it), buses with channel input, buses with raw (side-chain) input.
  std::vector<std::uint32_t> fed_instruments_;
  std::vector<std::uint32_t> fed_buses_;
  std::vector<std::uint32_t> fed_bus_inputs_;

  InstrumentRack master_rack_;
  std::array<InstrumentRack, 2> send_racks_;

  // Compensation delay room, kCompensationRoomFrames per line: one line per
  // instrument and per bus of the tables' room, and the mixer's own four
  // (the send returns, the voices straight to the master, the
  // master-routed channels).
  std::vector<dsp::StereoFrame> instrument_delays_;
  std::vector<dsp::StereoFrame> bus_delays_;
  std::vector<dsp::StereoFrame> mixer_delays_;
  std::array<CompensationLine, 2> send_compensation_;
  CompensationLine direct_voice_compensation_;
  CompensationLine direct_channel_compensation_;
  std::uint32_t instrument_stage_latency_ = 0;  // A: the longest instrument rack's
  std::uint32_t bus_stage_latency_ = 0;         // D: the longest bus or send rack's
  std::uint32_t compensated_latency_ = 0;       // A + D + M

  SharedMeters meters_;
  plugins::SharedPluginTransportState plugin_transport_;
  plugins::SharedPluginControlRegistry plugin_controls_;
  SharedRecordBuffer record_buffer_;
  SharedRetireRing retire_ring_;

  PlaylistClips playlist_;
  model::Tuning global_tuning_;
  // Meter maps with more room, provided with a MixerRoom, swapped into the
  // snapshot when its own maps are too small.
  core::FlatMap<std::uint64_t, float> spare_instrument_levels_;
  core::FlatMap<std::uint64_t, float> spare_bus_levels_;

  RecorderMode recorder_mode_ = RecorderMode::Off;
  std::uint64_t recorder_target_ = 0;
  std::array<dsp::StereoFrame, 2> send_acc_{};
  std::array<float, 2> send_levels_{0.0f, 0.0f};
  std::uint32_t sample_rate_;
  float master_volume_ = 1.0f;
  std::uint64_t transport_base_ = 0;
  std::uint64_t block_start_ = 0;
  std::uint64_t generation_ = 0;
  std::uint32_t frames_since_sync_ = 0;
  std::uint32_t frame_index_ = 0;
  std::uint32_t lead_in_ = 0;
  bool lead_in_frame_ = false;  // the frame being rendered is a lead-in frame
  float tempo_ = 120.0f;
  float master_peak_ = 0.0f;
  std::uint64_t unplanned_growths_ = 0;
  // Instruments and buses whose rack is ringing out.
  std::uint32_t ringing_instruments_ = 0;
  // Whether the instrument tap took a frame of its channel this frame.
  bool tap_taken_ = false;
  std::uint32_t ringing_buses_ = 0;
  bool playing_ = false;
  bool clips_dirty_ = true;
  bool any_solo_ = false;
  bool recorder_clear_pending_ = false;
  bool vst3_notes_off_pending_ = false;
};

}  // namespace quorindel::audio
