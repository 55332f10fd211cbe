// Mixer: voice triggering, the per-frame graph, block rendering and meters.
//
// [SECTION] helpers
// [SECTION] side-chain inputs of a frame
// [SECTION] triggering
// [SECTION] block and offline rendering
// [SECTION] the frame graph: voices, sources, bus inputs, instrument channels,
//           buses, sends, clip layer, master

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "audio/mixer.hpp"
#include "audio/mixer_pan.hpp"
#include "audio/mixer_state.hpp"
#include "core/numeric.hpp"

namespace quorindel::audio {

// [SECTION] helpers -------------------------------------------------------------------

namespace {

using dsp::StereoFrame;

inline void add_into(StereoFrame& acc, StereoFrame f) noexcept {
  acc.left += f.left;
  acc.right += f.right;
}

// max(|left|, |right|), NaN ignored.
inline float frame_peak(StereoFrame f) noexcept { return core::nan_max(std::fabs(f.left), std::fabs(f.right)); }

// (s.left x volume x left gain, s.right x volume x right gain).
inline StereoFrame fader(StereoFrame s, float volume, float pan) noexcept {
  const PanGains g = pan_gains(pan);
  return {s.left * volume * g.left, s.right * volume * g.right};
}

// nan_max of `level` and every value of `peaks` (each |x| or NaN, `level`
// not NaN): eight running maxima side by side, then combined. A maximum that
// ignores NaN comes out the same in any order, and the lanes vectorise.
inline float block_peak(float level, const float* peaks, std::size_t count) noexcept {
  float lanes[8] = {level, level, level, level, level, level, level, level};
  std::size_t f = 0;
  for (; f + 8 <= count; f += 8) {
    for (std::size_t j = 0; j < 8; ++j) lanes[j] = core::nan_max(lanes[j], peaks[f + j]);
  }
  for (; f < count; ++f) lanes[0] = core::nan_max(lanes[0], peaks[f]);
  for (std::size_t j = 1; j < 8; ++j) lanes[0] = core::nan_max(lanes[0], lanes[j]);
  return lanes[0];
}

// A channel's fader and pan over `s`, summed into `out`; returns the peak of
// what it added, joined to `level`. `peaks` holds a float a frame.
inline float fade_into(std::span<const StereoFrame> s, float volume, float pan, StereoFrame* out, float* peaks,
                       float level) noexcept {
  const PanGains g = pan_gains(pan);
  for (std::size_t f = 0; f < s.size(); ++f) {
    const StereoFrame o{s[f].left * volume * g.left, s[f].right * volume * g.right};
    add_into(out[f], o);
    peaks[f] = frame_peak(o);
  }
  return block_peak(level, peaks, s.size());
}

// A final or tapped sample: not finite -> 0, then clamped to -1..1.
inline float finite_clamped(float x) noexcept {
  if (!std::isfinite(x)) return 0.0f;
  return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
}

}  // namespace

// [SECTION] side-chain inputs of a frame ------------------------------------------------

// The raw inputs of the frame being rendered, read by side-chained processors.
// The master sum is computed once per frame, on first request.
class Mixer::FrameInputs final : public SidechainInputs {
 public:
  explicit FrameInputs(const Mixer& mixer) noexcept : mixer_(mixer) {}

  std::optional<StereoFrame> instrument_input(std::uint64_t id) const noexcept override {
    const InstrumentState* s = mixer_.find_instrument(id);
    if (s && s->fed) return s->sum;
    return std::nullopt;
  }

  std::optional<StereoFrame> bus_input(std::uint64_t id) const noexcept override {
    const BusState* b = mixer_.find_bus(id);
    if (b && b->input_fed) return b->input_sum;
    return std::nullopt;
  }

  std::optional<StereoFrame> master_input() const noexcept override {
    if (!master_done_) {
      StereoFrame sum;
      for (const std::uint32_t slot : mixer_.fed_instruments_) add_into(sum, mixer_.instruments_[slot].sum);
      if (std::fabs(sum.left) > 1e-10f || std::fabs(sum.right) > 1e-10f) master_ = sum;
      master_done_ = true;
    }
    return master_;
  }

 private:
  const Mixer& mixer_;
  mutable std::optional<StereoFrame> master_;
  mutable bool master_done_ = false;
};

// [SECTION] triggering -------------------------------------------------------------------

void Mixer::trigger(model::SampleId sample, float gain, float pan, float rate, float start_samples,
                    VoiceRoute route) {
  // Resolve the instrument slot first: creating it is the only step that may
  // allocate, and the voice is written only once that succeeded.
  std::uint32_t slot = 0;
  if (const std::uint64_t* id = route.instrument_id()) slot = ensure_instrument(*id);
  Voice& v = voices_[pick_voice(voices_)];
  v.route = route;
  v.sample = sample;
  v.position = core::nan_max(start_samples, 0.0f);
  v.rate = rate;
  v.gain = gain;
  v.pan = pan;
  v.active = true;
  v.clock = VoiceClock::Unsettled;  // settled before its first frame, from its sample's rate
  v.instrument_slot = slot;
}

// [SECTION] block and offline rendering ---------------------------------------------------

void Mixer::prepare_clips_if_dirty(std::span<const model::Sample> library) noexcept {
  if (!clips_dirty_) return;
  playlist_.prepare(library, tempo_, sample_rate_);  // into the room the list brought
  clips_dirty_ = false;
}

// Voices triggered since the last frame learn their sample's rate here, once,
// rather than in the per-frame loop. A voice on a sample id past the library
// stays unsettled: it ends at its first frame.
void Mixer::settle_new_voices(std::span<const model::Sample> library) noexcept {
  for (std::size_t k = 0; k < kVoiceCount; ++k) {
    Voice& v = voices_[k];
    if (v.active && v.clock == VoiceClock::Unsettled && v.sample < library.size()) {
      const model::Sample& sample = library[v.sample];
      settle_voice_clock(v, voice_steps_[k], sample.sample_rate, sample_rate_, sample.view().size());
    }
  }
}

void Mixer::begin_block() noexcept {
  master_peak_ = 0.0f;
  send_levels_ = {0.0f, 0.0f};
  for (InstrumentState& s : instruments_) {
    s.has_level = false;
    s.level = 0.0f;
  }
  for (BusState& b : buses_) {
    b.has_level = false;
    b.level = 0.0f;
  }
}

void Mixer::process_block(std::span<const model::Sample> library, std::span<float> output) {
  begin_buffer(library);
  render_frames(library, output);
  end_buffer();
}

void Mixer::begin_buffer(std::span<const model::Sample> library) {
  prepare_clips_if_dirty(library);
  retry_vst3_notes_off();
  sync_plugin_transport();
  recompute_any_solo();
  block_start_ = saturating_add(transport_base_, std::uint64_t{frames_since_sync_});
  frame_index_ = 0;
  begin_block();
}

void Mixer::render_frames(std::span<const model::Sample> library, std::span<float> output) {
  settle_new_voices(library);
  const std::size_t frames = output.size() / 2;
  const std::uint32_t index_before = frame_index_;
  if (!frame_by_frame_ && can_render_blocks()) {
    for (std::size_t f = 0; f < frames;) {
      const std::size_t n = frames - f < kMixBlockFrames ? frames - f : kMixBlockFrames;
      f += render_block(library, output.subspan(2 * f, 2 * n), n);
    }
  } else {
    for (std::size_t f = 0; f < frames; ++f) {
      // A lead-in frame renders everything but the clip layer and leaves the
      // clock where it is.
      lead_in_frame_ = lead_in_ > 0;
      if (lead_in_frame_) --lead_in_;
      const StereoFrame m = render_frame(library);
      output[2 * f] = m.left;
      output[2 * f + 1] = m.right;
      if (!lead_in_frame_) ++frame_index_;
    }
  }
  lead_in_frame_ = false;
  frames_since_sync_ = saturating_add(frames_since_sync_, frame_index_ - index_before);
}

void Mixer::end_buffer() noexcept { publish_meters(); }

StereoFrame Mixer::next_sample(std::span<const model::Sample> library) {
  prepare_clips_if_dirty(library);
  settle_new_voices(library);
  retry_vst3_notes_off();
  sync_plugin_transport();
  recompute_any_solo();
  return render_frame(library);
}

// Fills one level map of the snapshot: swaps in the spare map when the
// snapshot's own is too small and the spare is large enough (retiring the
// small one); otherwise publishes as many entries as fit, never growing it.
template <class Map>
void Mixer::publish_levels(Map& into, Map& spare, std::size_t wanted) noexcept {
  if (into.capacity() < wanted && spare.capacity() >= wanted) {
    std::swap(into, spare);
    retire(std::exchange(spare, Map{}));
  } else if (into.capacity() < wanted) {
    ++unplanned_growths_;  // no room provided: the remaining entries are left out
  }
  into.clear();
}

void Mixer::publish_meters() noexcept {
  if (!meters_) return;
  auto locked = meters_->try_lock();
  if (!locked) return;  // the panel is reading: this block's values are dropped
  MeterSnapshot& m = **locked;
  m.master_peak = master_peak_;
  m.send_levels = send_levels_;
  // The index maps are sorted by id, so appending keeps the snapshot sorted.
  std::size_t wanted = 0;
  for (const InstrumentState& s : instruments_) wanted += s.has_level ? 1 : 0;
  publish_levels(m.instrument_levels, spare_instrument_levels_, wanted);
  for (const auto& [id, slot] : instrument_index_) {
    const InstrumentState& s = instruments_[slot];
    if (!s.has_level) continue;
    if (m.instrument_levels.size() == m.instrument_levels.capacity()) break;
    m.instrument_levels.push_back_sorted(id, s.level);
  }
  wanted = 0;
  for (const BusState& b : buses_) wanted += b.has_level ? 1 : 0;
  publish_levels(m.bus_levels, spare_bus_levels_, wanted);
  for (const auto& [id, slot] : bus_index_) {
    const BusState& b = buses_[slot];
    if (!b.has_level) continue;
    if (m.bus_levels.size() == m.bus_levels.capacity()) break;
    m.bus_levels.push_back_sorted(id, b.level);
  }
  m.active_voices = active_voice_count();
}

void Mixer::tap(float left, float right) noexcept {
  if (!record_buffer_) return;
  if (recorder_clear_pending_) {
    if (!try_clear(*record_buffer_)) return;  // still busy: nothing is appended before the clear
    recorder_clear_pending_ = false;
  }
  try_append(*record_buffer_, finite_clamped((left + right) * 0.5f));
}

// [SECTION] the frame graph -----------------------------------------------------------------

StereoFrame Mixer::render_frame(std::span<const model::Sample> library) {
  // The master sum travels by value from stage to stage, in the graph's order
  // of summation.
  clear_frame();
  StereoFrame master = render_voices(library, StereoFrame{});
  render_sources();
  gather_bus_inputs();
  const FrameInputs inputs(*this);
  // Voices straight to the master join the channels at the instrument stage,
  // and the master-routed channels the bus stage (latency compensation).
  master = direct_voice_compensation_.process(master);
  master = render_instruments(inputs, master);
  master = direct_channel_compensation_.process(master);
  master = render_buses(inputs, master);
  master = render_sends(inputs, master);
  master = render_clip_layer(library, master);
  return render_master(inputs, master);
}

// Clears the per-frame sums, keeping their room.
void Mixer::clear_frame() noexcept {
  for (const std::uint32_t slot : fed_instruments_) instruments_[slot].fed = false;
  fed_instruments_.clear();
  for (const std::uint32_t slot : fed_buses_) buses_[slot].fed = false;
  fed_buses_.clear();
  for (const std::uint32_t slot : fed_bus_inputs_) buses_[slot].input_fed = false;
  fed_bus_inputs_.clear();
  send_acc_ = {};
}

// Adds a frame into an instrument's raw input of this frame. The list of fed
// instruments has room for every instrument, so this never allocates.
void Mixer::feed_instrument(std::uint32_t slot, StereoFrame frame) noexcept {
  InstrumentState& s = instruments_[slot];
  if (!s.fed) {
    s.fed = true;
    s.sum = {};
    fed_instruments_.push_back(slot);
  }
  add_into(s.sum, frame);
}

// Voices: each active voice reads its sample at the integer part of its
// position, pans, and feeds its instrument or the master sum. A voice whose
// sample is at another rate than the mixer's steps through it by the ratio
// of the two (settle_new_voices), keeping the recorded pitch.
StereoFrame Mixer::render_voices(std::span<const model::Sample> library, StereoFrame master) noexcept {
  for (std::size_t k = 0; k < kVoiceCount; ++k) {
    Voice& v = voices_[k];
    if (!v.active) continue;
    if (v.sample >= library.size()) {
      v.active = false;
      continue;
    }
    const std::span<const float> data = library[v.sample].view();
    // A position that is not a number (only through a rate that is not one)
    // names no sample: the voice ends instead of reading index 0 forever.
    if (std::isnan(v.position)) {
      v.active = false;
      continue;
    }
    // Read here, then move on by one frame (an ended voice's position is
    // never read again).
    std::size_t i = 0;
    if (v.clock == VoiceClock::Resampled) [[unlikely]] {
      VoiceStep& s = voice_steps_[k];
      i = core::sat_cast<std::size_t>(s.exact);
      s.exact += s.step;
      v.position = static_cast<float>(s.exact);
    } else {
      i = core::sat_cast<std::size_t>(v.position);
      v.position += v.rate;
    }
    if (i >= data.size()) {
      v.active = false;
      continue;
    }
    const float value = data[i] * v.gain;
    const PanGains g = pan_gains(v.pan);
    const StereoFrame f{value * g.left, value * g.right};
    if (std::holds_alternative<VoiceRoute::Instrument>(v.route)) {
      feed_instrument(v.instrument_slot, f);
    } else {
      add_into(master, f);
    }
  }
  return master;
}

// Plug-in instrument sources, called every frame; quiet frames are dropped.
void Mixer::render_sources() {
  for (const std::uint32_t slot : source_slots_) {
    const StereoFrame f = instruments_[slot].source->next_sample();
    if (std::fabs(f.left) > 1e-8f || std::fabs(f.right) > 1e-8f) feed_instrument(slot, f);
  }
}

// Raw inputs of the instruments routed to each bus (side-chain only).
void Mixer::gather_bus_inputs() noexcept {
  for (const std::uint32_t slot : fed_instruments_) {
    const InstrumentState& s = instruments_[slot];
    if (s.bus_slot == kNoSlot) continue;
    BusState& b = buses_[s.bus_slot];
    if (!b.input_fed) {
      b.input_fed = true;
      b.input_sum = {};
      fed_bus_inputs_.push_back(s.bus_slot);
    }
    add_into(b.input_sum, s.sum);
  }
}

namespace {

// Advances a rack's ring-out by one frame of its output `out`: a fed frame
// starts or restarts it; an unfed one counts quiet frames until the rack may
// sleep. Returns false when the rack has gone to sleep.
bool ring_step(RingOut& ring, std::uint32_t& ringing_count, bool fed, dsp::StereoFrame out,
               std::size_t tail_frames) noexcept {
  if (fed) {
    if (!ring.ringing) ++ringing_count;
    ring.ringing = true;
    ring.quiet_frames = 0;
    return true;
  }
  if (frame_peak(out) >= kRingOutQuietLevel) {
    ring.quiet_frames = 0;
    return true;
  }
  ++ring.quiet_frames;
  if (static_cast<std::size_t>(ring.quiet_frames) < kRingOutQuietFrames + tail_frames) return true;
  ring.ringing = false;
  --ringing_count;
  return false;
}

void stop_ringing(RingOut& ring, std::uint32_t& ringing_count) noexcept {
  if (ring.ringing) --ringing_count;
  ring = RingOut{};
}

// Fills `s` with an instrument's or a bus's input over the frames from
// `from` on (its block among `blocks` while fed, silence otherwise) and runs
// it through the channel's rack and compensation line, stepping its ring-out.
template <class Channel, class Inputs>
void channel_through_rack(Channel& c, const dsp::StereoFrame* blocks, std::size_t from, std::span<dsp::StereoFrame> s,
                          const Inputs& inputs, std::uint32_t& ringing_count) {
  if (c.fed) {
    std::copy_n(blocks + std::size_t{c.block} * kMixBlockFrames + from, s.size(), s.begin());
  } else {
    std::fill(s.begin(), s.end(), dsp::StereoFrame{});
  }
  if (c.rack.empty() && c.compensation.length == 0) return;
  if (!c.rack.empty()) c.rack.process_block_with_sources(s, inputs);
  c.compensation.process_block(s);
  const std::size_t tail = c.rack.tail_frames() + c.compensation.length;
  for (const dsp::StereoFrame f : s) ring_step(c.ring, ringing_count, c.fed, f, tail);
}

}  // namespace

// Instrument channels that received input, then those whose rack rings out.
StereoFrame Mixer::render_instruments(const FrameInputs& inputs, StereoFrame master) {
  tap_taken_ = false;
  for (const std::uint32_t slot : fed_instruments_) master = render_instrument(instruments_[slot], inputs, master);
  if (ringing_instruments_ != 0) {
    for (InstrumentState& st : instruments_) {
      if (st.ring.ringing && !st.fed) master = render_instrument(st, inputs, master);
    }
  }
  // The instrument tap records every frame: silence when its channel had no
  // input, is muted or is left out by a solo.
  if (recorder_mode_ == RecorderMode::Instrument && !tap_taken_) tap(0.0f, 0.0f);
  return master;
}

// One instrument channel: rack, tap, fader and pan into a bus or the master
// sum, level, and both sends before the fader. An unfed channel runs its rack
// and compensation delay on silence (ringing out).
StereoFrame Mixer::render_instrument(InstrumentState& st, const FrameInputs& inputs, StereoFrame master) {
  const InstChannel ch = st.channel.value_or(InstChannel{});
  const bool delayed = st.compensation.length != 0;
  if (ch.muted || (any_solo_ && !ch.solo) || (!st.fed && st.rack.empty() && !delayed)) {
    if (st.ring.ringing && delayed) st.compensation.clear();  // nothing left to come out later
    stop_ringing(st.ring, ringing_instruments_);
    return master;
  }
  StereoFrame s = st.fed ? st.sum : StereoFrame{};
  if (!st.rack.empty() || delayed) {
    if (!st.rack.empty()) s = st.rack.process_with_sources(s, inputs);
    s = st.compensation.process(s);
    ring_step(st.ring, ringing_instruments_, st.fed, s, st.rack.tail_frames() + st.compensation.length);
  }
  if (recorder_mode_ == RecorderMode::Instrument && recorder_target_ == st.id) {
    tap(s.left, s.right);
    tap_taken_ = true;
  }

  const StereoFrame o = fader(s, ch.volume, ch.pan);
  if (st.bus_slot != kNoSlot) {
    BusState& b = buses_[st.bus_slot];
    if (!b.fed) {
      b.fed = true;
      b.sum = {};
      fed_buses_.push_back(st.bus_slot);
    }
    add_into(b.sum, o);
  } else {
    add_into(master, o);
  }
  st.level = core::nan_max(st.has_level ? st.level : 0.0f, frame_peak(o));
  st.has_level = true;

  // Sends take the rack output before fader and pan, whatever the routing.
  const StereoFrame a{ch.send_a * s.left, ch.send_a * s.right};
  const StereoFrame b{ch.send_b * s.left, ch.send_b * s.right};
  add_into(send_acc_[0], a);
  add_into(send_acc_[1], b);
  send_levels_[0] = core::nan_max(send_levels_[0], frame_peak(a));
  send_levels_[1] = core::nan_max(send_levels_[1], frame_peak(b));
  return master;
}

// Buses that received channel output, then those whose rack rings out.
StereoFrame Mixer::render_buses(const FrameInputs& inputs, StereoFrame master) {
  for (const std::uint32_t slot : fed_buses_) master = render_bus(buses_[slot], inputs, master);
  if (ringing_buses_ == 0) return master;
  for (BusState& b : buses_) {
    if (b.ring.ringing && !b.fed) master = render_bus(b, inputs, master);
  }
  return master;
}

// One bus: rack, fader and pan into the master sum.
StereoFrame Mixer::render_bus(BusState& b, const FrameInputs& inputs, StereoFrame master) {
  const bool delayed = b.compensation.length != 0;
  if (!b.fed && b.rack.empty() && !delayed) {
    stop_ringing(b.ring, ringing_buses_);
    return master;
  }
  StereoFrame s = b.fed ? b.sum : StereoFrame{};
  if (!b.rack.empty() || delayed) {
    if (!b.rack.empty()) s = b.rack.process_with_sources(s, inputs);
    s = b.compensation.process(s);
    ring_step(b.ring, ringing_buses_, b.fed, s, b.rack.tail_frames() + b.compensation.length);
  }
  const BusChannel ch = b.channel.value_or(BusChannel{});
  const StereoFrame o = fader(s, ch.volume, ch.pan);
  add_into(master, o);
  b.level = core::nan_max(b.has_level ? b.level : 0.0f, frame_peak(o));
  b.has_level = true;
  return master;
}

// Send returns, every frame, into the master sum.
StereoFrame Mixer::render_sends(const FrameInputs& inputs, StereoFrame master) {
  std::array<StereoFrame, 2> returns;
  for (std::size_t i = 0; i < 2; ++i) {
    returns[i] = send_compensation_[i].process(send_racks_[i].process_with_sources(send_acc_[i], inputs));
    send_levels_[i] = core::nan_max(send_levels_[i], frame_peak(returns[i]));
    if (recorder_mode_ == RecorderMode::Send && recorder_target_ == i) tap(returns[i].left, returns[i].right);
  }
  add_into(master, returns[0]);
  add_into(master, returns[1]);
  return master;
}

// The playlist clip layer while playing, the master rack's latency ahead of
// the clock position so that it leaves the master rack on its frame. A
// lead-in frame stands for the frame that many frames before the position
// the clock waits at; it plays the clips from that position on.
StereoFrame Mixer::render_clip_layer(std::span<const model::Sample> library, StereoFrame master) const noexcept {
  const std::span<const PreparedClip> prepared = playlist_.prepared();
  if (!playing_ || prepared.empty()) return master;
  const std::uint64_t clock = saturating_add(block_start_, std::uint64_t{frame_index_});
  const std::uint32_t ahead = master_rack_.latency_frames();
  std::uint64_t position = saturating_add(clock, std::uint64_t{ahead});
  if (lead_in_frame_) {
    const std::uint64_t before = std::uint64_t{lead_in_} + 1;  // lead_in_ already counts this frame off
    if (ahead < before) return master;
    position = clock + (ahead - before);
  }
  const double spb = samples_per_beat(tempo_, sample_rate_);
  const double beat = spb > 0.0 ? static_cast<double>(position) / spb : 0.0;
  add_into(master, clip_layer_frame(prepared, library, beat));
  return master;
}

// Master rack and volume (nothing outside -1..1, and no NaN, leaves), the
// master tap and the peak.
StereoFrame Mixer::render_master(const FrameInputs& inputs, StereoFrame master) {
  StereoFrame m = master_rack_.process_with_sources(master, inputs);
  m.left = finite_clamped(m.left * master_volume_);
  m.right = finite_clamped(m.right * master_volume_);
  if (recorder_mode_ == RecorderMode::Master) tap(m.left, m.right);
  master_peak_ = core::nan_max(master_peak_, frame_peak(m));
  return m;
}

// [SECTION] the graph in blocks ----------------------------------------------------------
//
// The same graph as render_frame, a stretch of frames per stage. Voices only
// start between calls and only stop inside one, so the instruments they feed
// change only where a voice stops: the stages run over the stretches between
// those frames, each channel, bus and send over the whole stretch, adding
// into the sums channel after channel in the order the frame graph adds
// them, so every sum comes out bit for bit the same. A rack ringing out may
// go to sleep only on a block's last frame (ring_out_room), so the set of
// channels a stage renders stays the same over a stretch.

// The raw inputs of a stretch of frames, for side-chained processors.
class Mixer::BlockInputs final : public SidechainBlockInputs {
 public:
  BlockInputs(Mixer& mixer, std::size_t from, std::size_t to) noexcept : mixer_(mixer), from_(from), to_(to) {}

  SidechainBlock key(const model::SidechainSource& source) const noexcept override {
    const std::size_t len = to_ - from_;
    if (const auto* i = std::get_if<model::SidechainSource::Instrument>(&source)) {
      const InstrumentState* s = mixer_.find_instrument(i->id);
      if (s == nullptr || !s->fed) return {};
      return {{mixer_.instrument_blocks_.data() + std::size_t{s->block} * kMixBlockFrames + from_, len}, {}};
    }
    const std::span<StereoFrame> key(mixer_.key_block_.data(), len);
    if (const auto* b = std::get_if<model::SidechainSource::Bus>(&source)) {
      const std::uint32_t* slot = mixer_.bus_index_.find(b->id);
      if (slot == nullptr) return {};
      bool fed = false;
      for (const std::uint32_t inst : mixer_.fed_instruments_) {
        const InstrumentState& s = mixer_.instruments_[inst];
        if (s.bus_slot != *slot) continue;
        if (!fed) std::fill(key.begin(), key.end(), StereoFrame{});
        fed = true;
        add_block(key, s);
      }
      if (!fed) return {};
      return {key, {}};
    }
    if (std::holds_alternative<model::SidechainSource::Master>(source)) {
      std::fill(key.begin(), key.end(), StereoFrame{});
      for (const std::uint32_t inst : mixer_.fed_instruments_) add_block(key, mixer_.instruments_[inst]);
      std::size_t present = 0;
      for (std::size_t f = 0; f < len; ++f) {
        const bool loud = std::fabs(key[f].left) > 1e-10f || std::fabs(key[f].right) > 1e-10f;
        mixer_.key_present_[f] = loud ? 1 : 0;
        present += loud ? 1 : 0;
      }
      if (present == 0) return {};
      if (present == len) return {key, {}};
      return {key, {mixer_.key_present_.data(), len}};
    }
    return {};
  }

 private:
  void add_block(std::span<StereoFrame> key, const InstrumentState& s) const noexcept {
    const StereoFrame* in = mixer_.instrument_blocks_.data() + std::size_t{s.block} * kMixBlockFrames + from_;
    for (std::size_t f = 0; f < key.size(); ++f) add_into(key[f], in[f]);
  }

  Mixer& mixer_;
  std::size_t from_;
  std::size_t to_;
};

// Plug-in sources are called frame by frame and feed only their loud
// frames; more buses than the bus blocks hold render frame by frame too.
bool Mixer::can_render_blocks() const noexcept {
  return source_slots_.empty() && buses_.size() <= kMixerBusRoom;
}

// How many of `frames` frames may render as one block: no rack ringing out
// may go to sleep before the block's last frame.
std::size_t Mixer::ring_out_room(std::size_t frames) const noexcept {
  const auto limit = [&frames](const RingOut& ring, std::size_t tail) {
    if (!ring.ringing) return;
    const std::size_t quiet = kRingOutQuietFrames + tail;
    const std::size_t room = quiet > ring.quiet_frames ? quiet - ring.quiet_frames : 1;
    if (room < frames) frames = room;
  };
  if (ringing_instruments_ != 0) {
    for (const InstrumentState& st : instruments_) limit(st.ring, st.rack.tail_frames() + st.compensation.length);
  }
  if (ringing_buses_ != 0) {
    for (const BusState& b : buses_) limit(b.ring, b.rack.tail_frames() + b.compensation.length);
  }
  return frames;
}

// Renders up to `frames` frames (at most kMixBlockFrames) into `output` and
// returns how many it rendered: all lead-in frames or none, and no further
// than a ringing rack may go before it might sleep.
std::size_t Mixer::render_block(std::span<const model::Sample> library, std::span<float> output, std::size_t frames) {
  lead_in_frame_ = lead_in_ > 0;
  if (lead_in_frame_ && lead_in_ < frames) frames = lead_in_;
  frames = ring_out_room(frames);
  clear_frame();
  render_voice_block(library, frames);
  for (std::size_t from = 0; from < frames;) {
    std::size_t to = frames;
    for (const std::uint32_t end : voice_end_) {
      if (end > from && end < to) to = end;
    }
    render_segment(library, output, from, to);
    from = to;
  }
  return frames;
}

// Voices, one after the other over the block, into the block of the
// instrument they feed or the master block: each frame's sums get their
// voices in voice order, as in render_voices.
void Mixer::render_voice_block(std::span<const model::Sample> library, std::size_t frames) noexcept {
  std::fill_n(master_block_.begin(), frames, StereoFrame{});
  instrument_blocks_used_ = 0;
  for (std::size_t k = 0; k < kVoiceCount; ++k) {
    Voice& v = voices_[k];
    voice_end_[k] = 0;
    voice_slot_[k] = kNoSlot;
    if (!v.active) continue;
    if (v.sample >= library.size()) {
      v.active = false;
      continue;
    }
    const std::span<const float> data = library[v.sample].view();
    StereoFrame* out = master_block_.data();
    if (std::holds_alternative<VoiceRoute::Instrument>(v.route)) {
      InstrumentState& st = instruments_[v.instrument_slot];
      if (!st.fed) {
        st.fed = true;  // holds a block until the first stretch sorts the fed ones out
        st.block = instrument_blocks_used_++;
        std::fill_n(instrument_blocks_.begin() + std::ptrdiff_t{st.block} * std::ptrdiff_t{kMixBlockFrames}, frames,
                    StereoFrame{});
      }
      out = instrument_blocks_.data() + std::size_t{st.block} * kMixBlockFrames;
      voice_slot_[k] = v.instrument_slot;
    }
    const PanGains g = pan_gains(v.pan);
    const float gain = v.gain;
    const std::size_t size = data.size();
    std::size_t f = 0;
    if (v.clock == VoiceClock::Resampled) [[unlikely]] {
      VoiceStep& s = voice_steps_[k];
      for (; f < frames; ++f) {
        if (std::isnan(v.position)) break;
        const std::size_t i = core::sat_cast<std::size_t>(s.exact);
        s.exact += s.step;
        v.position = static_cast<float>(s.exact);
        if (i >= size) break;
        const float value = data[i] * gain;
        out[f].left += value * g.left;
        out[f].right += value * g.right;
      }
    } else {
      float position = v.position;
      const float rate = v.rate;
      for (; f < frames; ++f) {
        if (std::isnan(position)) break;
        const std::size_t i = core::sat_cast<std::size_t>(position);
        position += rate;
        if (i >= size) break;
        const float value = data[i] * gain;
        out[f].left += value * g.left;
        out[f].right += value * g.right;
      }
      v.position = position;
    }
    if (f < frames) v.active = false;
    voice_end_[k] = static_cast<std::uint32_t>(f);
  }
}

// The bus block of `b` over frames [from, to), started silent the first
// time a channel adds into it.
std::uint32_t Mixer::bus_block_for(BusState& b, std::uint32_t slot, std::size_t from, std::size_t to) noexcept {
  if (!b.fed) {
    b.fed = true;
    b.block = bus_blocks_used_++;
    fed_buses_.push_back(slot);
    StereoFrame* sum = bus_blocks_.data() + std::size_t{b.block} * kMixBlockFrames;
    std::fill(sum + from, sum + to, StereoFrame{});
  }
  return b.block;
}

// Frames [from, to) of the block, over which the same instruments are fed.
void Mixer::render_segment(std::span<const model::Sample> library, std::span<float> output, std::size_t from,
                           std::size_t to) {
  const std::size_t len = to - from;
  // The fed instruments, in the order their first voice comes.
  for (std::size_t k = 0; k < kVoiceCount; ++k) {
    if (voice_slot_[k] != kNoSlot) instruments_[voice_slot_[k]].fed = false;
  }
  fed_instruments_.clear();
  for (std::size_t k = 0; k < kVoiceCount; ++k) {
    if (voice_slot_[k] == kNoSlot || voice_end_[k] <= from) continue;
    InstrumentState& st = instruments_[voice_slot_[k]];
    if (st.fed) continue;
    st.fed = true;
    fed_instruments_.push_back(voice_slot_[k]);
  }
  for (const std::uint32_t slot : fed_buses_) buses_[slot].fed = false;
  fed_buses_.clear();
  bus_blocks_used_ = 0;

  const BlockInputs inputs(*this, from, to);
  const std::span<StereoFrame> master(master_block_.data() + from, len);
  direct_voice_compensation_.process_block(master);
  for (std::size_t i = 0; i < 2; ++i) {
    std::fill_n(send_blocks_.begin() + std::ptrdiff_t(i * kMixBlockFrames + from), len, StereoFrame{});
  }

  tap_taken_ = false;
  for (const std::uint32_t slot : fed_instruments_) render_instrument_block(instruments_[slot], inputs, from, to);
  if (ringing_instruments_ != 0) {
    for (InstrumentState& st : instruments_) {
      if (st.ring.ringing && !st.fed) render_instrument_block(st, inputs, from, to);
    }
  }
  if (recorder_mode_ == RecorderMode::Instrument && !tap_taken_) {
    for (std::size_t f = 0; f < len; ++f) tap(0.0f, 0.0f);
  }
  direct_channel_compensation_.process_block(master);

  for (std::size_t i = 0; i < fed_buses_.size(); ++i) render_bus_block(buses_[fed_buses_[i]], inputs, from, to);
  if (ringing_buses_ != 0) {
    for (BusState& b : buses_) {
      if (b.ring.ringing && !b.fed) render_bus_block(b, inputs, from, to);
    }
  }

  std::array<std::span<StereoFrame>, 2> returns;
  for (std::size_t i = 0; i < 2; ++i) {
    returns[i] = std::span<StereoFrame>(send_blocks_.data() + i * kMixBlockFrames + from, len);
    send_racks_[i].process_block_with_sources(returns[i], inputs);
    send_compensation_[i].process_block(returns[i]);
    float level = send_levels_[i];
    for (const StereoFrame r : returns[i]) level = core::nan_max(level, frame_peak(r));
    send_levels_[i] = level;
    if (recorder_mode_ == RecorderMode::Send && recorder_target_ == i) {
      for (const StereoFrame r : returns[i]) tap(r.left, r.right);
    }
  }
  for (std::size_t f = 0; f < len; ++f) {
    add_into(master[f], returns[0][f]);
    add_into(master[f], returns[1][f]);
  }

  // The clock moves frame by frame: the clip layer reads it.
  const bool clips = playing_ && !playlist_.prepared().empty();
  for (std::size_t f = 0; f < len; ++f) {
    if (lead_in_frame_) --lead_in_;
    if (clips) master[f] = render_clip_layer(library, master[f]);
    if (!lead_in_frame_) ++frame_index_;
  }

  master_rack_.process_block_with_sources(master, inputs);
  float peak = master_peak_;
  for (std::size_t f = 0; f < len; ++f) {
    StereoFrame m = master[f];
    m.left = finite_clamped(m.left * master_volume_);
    m.right = finite_clamped(m.right * master_volume_);
    if (recorder_mode_ == RecorderMode::Master) tap(m.left, m.right);
    peak = core::nan_max(peak, frame_peak(m));
    output[2 * (from + f)] = m.left;
    output[2 * (from + f) + 1] = m.right;
  }
  master_peak_ = peak;
}

// render_instrument over frames [from, to).
void Mixer::render_instrument_block(InstrumentState& st, const BlockInputs& inputs, std::size_t from, std::size_t to) {
  const InstChannel ch = st.channel.value_or(InstChannel{});
  const bool delayed = st.compensation.length != 0;
  if (ch.muted || (any_solo_ && !ch.solo) || (!st.fed && st.rack.empty() && !delayed)) {
    if (st.ring.ringing && delayed) st.compensation.clear();
    stop_ringing(st.ring, ringing_instruments_);
    return;
  }
  const std::size_t len = to - from;
  const std::span<StereoFrame> s(channel_block_.data(), len);
  channel_through_rack(st, instrument_blocks_.data(), from, s, inputs, ringing_instruments_);
  if (recorder_mode_ == RecorderMode::Instrument && recorder_target_ == st.id) {
    for (const StereoFrame f : s) tap(f.left, f.right);
    tap_taken_ = true;
  }

  StereoFrame* out = master_block_.data() + from;
  if (st.bus_slot != kNoSlot) {
    const std::uint32_t block = bus_block_for(buses_[st.bus_slot], st.bus_slot, from, to);
    out = bus_blocks_.data() + std::size_t{block} * kMixBlockFrames + from;
  }
  float* peaks = peak_block_.data();
  st.level = fade_into(s, ch.volume, ch.pan, out, peaks, st.has_level ? st.level : 0.0f);
  st.has_level = true;

  // Sends take the rack output before fader and pan, whatever the routing.
  StereoFrame* send_a = send_blocks_.data() + from;
  StereoFrame* send_b = send_blocks_.data() + kMixBlockFrames + from;
  float* peaks_b = peaks + kMixBlockFrames;
  for (std::size_t f = 0; f < len; ++f) {
    const StereoFrame a{ch.send_a * s[f].left, ch.send_a * s[f].right};
    const StereoFrame b{ch.send_b * s[f].left, ch.send_b * s[f].right};
    add_into(send_a[f], a);
    add_into(send_b[f], b);
    peaks[f] = frame_peak(a);
    peaks_b[f] = frame_peak(b);
  }
  send_levels_[0] = block_peak(send_levels_[0], peaks, len);
  send_levels_[1] = block_peak(send_levels_[1], peaks_b, len);
}

// render_bus over frames [from, to).
void Mixer::render_bus_block(BusState& b, const BlockInputs& inputs, std::size_t from, std::size_t to) {
  const bool delayed = b.compensation.length != 0;
  if (!b.fed && b.rack.empty() && !delayed) {
    stop_ringing(b.ring, ringing_buses_);
    return;
  }
  const std::size_t len = to - from;
  const std::span<StereoFrame> s(channel_block_.data(), len);
  channel_through_rack(b, bus_blocks_.data(), from, s, inputs, ringing_buses_);
  const BusChannel ch = b.channel.value_or(BusChannel{});
  b.level = fade_into(s, ch.volume, ch.pan, master_block_.data() + from, peak_block_.data(),
                      b.has_level ? b.level : 0.0f);
  b.has_level = true;
}

}  // namespace quorindel::audio
