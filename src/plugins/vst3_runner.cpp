// Index: [SECTION] Vst3AudioBuffers, Vst3ControlQueue, parameter changes
// and event lists, Vst3BlockBuses, Vst3RealtimeRunner, one silent block
// outside a runner.

#include "plugins/vst3_runner.hpp"

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"

namespace quorindel::plugins {

using namespace vst3;

// [SECTION] Vst3AudioBuffers --------------------------------------------------

Vst3AudioBuffers::Vst3AudioBuffers(int input_channels, int output_channels, int frames, double sample_rate)
    : inputs_(std::max(0, input_channels)),
      outputs_(std::max(0, output_channels)),
      frames_(std::max(0, frames)),
      sample_rate_(sample_rate),
      samples_(static_cast<std::size_t>(inputs_ + outputs_) * static_cast<std::size_t>(frames_), 0.0f) {}

// Samples lie channel after channel in one block, inputs before outputs. With 64 frames, input 1
// covers samples 64 to 127. A channel that does not exist gives an empty span.
std::span<float> Vst3AudioBuffers::input(int channel) noexcept {
  if (channel < 0 || channel >= inputs_) return {};
  return {samples_.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(frames_),
          static_cast<std::size_t>(frames_)};
}

// Outputs start behind the inputs: with 2 inputs and 64 frames, output 1 begins at (2 + 1) * 64 =
// 192. The check against outputs_ keeps the offset inside the block.
std::span<float> Vst3AudioBuffers::output(int channel) noexcept {
  if (channel < 0 || channel >= outputs_) return {};
  return {samples_.data() + static_cast<std::size_t>(inputs_ + channel) * static_cast<std::size_t>(frames_),
          static_cast<std::size_t>(frames_)};
}

// Reuses the bounds check and offset of the other overload. The cast is harmless, since that
// overload changes no member and the span returned here is read-only.
std::span<const float> Vst3AudioBuffers::input(int channel) const noexcept {
  return const_cast<Vst3AudioBuffers*>(this)->input(channel);
}

std::span<const float> Vst3AudioBuffers::output(int channel) const noexcept {
  return const_cast<Vst3AudioBuffers*>(this)->output(channel);
}

void Vst3AudioBuffers::clear() noexcept { std::fill(samples_.begin(), samples_.end(), 0.0f); }

// [SECTION] Vst3ControlQueue --------------------------------------------------

bool Vst3ControlQueue::push(const Vst3ControlMessage& m) noexcept {
  // Producers are normally serialised by the registry; the flag keeps the
  // ring single-producer even when they are not (held for one push).
  while (producer_busy_.test_and_set(std::memory_order_acquire)) {
  }
  // The ring takes its element by move and m is const, so a copy is made first.
  Vst3ControlMessage copy = m;
  // A refused message is not retried; the result travels back through each push function, so the
  // caller learns that it was not queued.
  const bool queued = ring_.try_push(std::move(copy));
  producer_busy_.clear(std::memory_order_release);
  return queued;
}

// The value is limited to 0..1 before it enters the ring, so the audio thread does not have to
// check it again.
bool Vst3ControlQueue::push_parameter(std::uint32_t param_id, double normalized_value) {
  Vst3ControlMessage m;
  m.kind = Vst3ControlMessage::Kind::Parameter;
  m.param_id = param_id;
  m.value = core::clamp_finite(normalized_value, 0.0, 1.0);
  return push(m);
}

bool Vst3ControlQueue::push_midi(const ShortMidiMessage& message) {
  Vst3ControlMessage m;
  m.kind = Vst3ControlMessage::Kind::Midi;
  m.midi = message;
  return push(m);
}

bool Vst3ControlQueue::push_tempo(double bpm) {
  Vst3ControlMessage m;
  m.kind = Vst3ControlMessage::Kind::Tempo;
  m.value = bpm;
  return push(m);
}

bool Vst3ControlQueue::push_playing(bool playing) {
  Vst3ControlMessage m;
  m.kind = Vst3ControlMessage::Kind::Playing;
  // The flag travels in the numeric field shared with the other kinds; drain_queue turns anything
  // but 0.0 back into true.
  m.value = playing ? 1.0 : 0.0;
  return push(m);
}

// [SECTION] parameter changes and event lists ---------------------------------

namespace detail {

// One parameter's points in a block, room fixed at construction. A point
// added at an offset already present replaces its value (the runner only
// adds at offset 0: the last value pushed wins).
class Vst3ParamQueue final : public Implements<IParamValueQueue> {
 public:
  // The points are created here, not just reserved, so add_point only assigns and does not
  // allocate on the audio thread.
  explicit Vst3ParamQueue(std::size_t room) : points_(room) {}

  // Old points stay in memory; a count of zero hides them until they are overwritten.
  void reset(ParamId id) noexcept {
    id_ = id;
    count_ = 0;
  }

  ParamId get_parameter_id() override { return id_; }
  int32 get_point_count() override { return static_cast<int32>(count_); }
  tresult get_point(int32 index, int32& sample_offset, ParamValue& value) override {
    if (index < 0 || static_cast<std::size_t>(index) >= count_) return kInvalidArgument;
    sample_offset = points_[static_cast<std::size_t>(index)].offset;
    value = points_[static_cast<std::size_t>(index)].value;
    return kResultOk;
  }
  // Looks for an equal offset first, so even a full queue can still take a new value for an
  // existing point. Otherwise the point is sorted in: with offsets 0 and 32 present, adding 16
  // moves 32 to position 2 and reports index 1. A new offset in a full queue returns kResultFalse
  // and changes nothing.
  tresult add_point(int32 sample_offset, ParamValue value, int32& index) override {
    for (std::size_t i = 0; i < count_; ++i) {
      if (points_[i].offset == sample_offset) {
        points_[i].value = value;
        index = static_cast<int32>(i);
        return kResultOk;
      }
    }
    if (count_ == points_.size()) return kResultFalse;
    // Points stay ordered by offset.
    std::size_t at = count_;
    while (at > 0 && points_[at - 1].offset > sample_offset) {
      points_[at] = points_[at - 1];
      --at;
    }
    points_[at] = {sample_offset, value};
    ++count_;
    index = static_cast<int32>(at);
    return kResultOk;
  }

 private:
  struct Point {
    int32 offset = 0;
    ParamValue value = 0.0;
  };
  ParamId id_ = 0;
  std::vector<Point> points_;
  // Only the first count_ entries of points_ are valid; the rest is spare room.
  std::size_t count_ = 0;
};

// A fixed pool of parameter queues, of which the first used_ belong to the current block. The
// queues are built once and handed out again block after block, which avoids allocation while
// processing.
class Vst3ParameterChanges final : public Implements<IParameterChanges> {
 public:
  Vst3ParameterChanges(std::size_t queues, std::size_t points_per_queue) {
    queues_.reserve(queues);
    for (std::size_t i = 0; i < queues; ++i) queues_.push_back(make_object<Vst3ParamQueue>(points_per_queue));
  }

  // Constant time: queues are not touched here but reset when add_parameter_data hands them out
  // again.
  void clear() noexcept { used_ = 0; }

  int32 get_parameter_count() override { return static_cast<int32>(used_); }
  // The pointer is borrowed; the pool keeps the queue, and a later block may reuse it for a
  // different parameter.
  IParamValueQueue* get_parameter_data(int32 index) override {
    if (index < 0 || static_cast<std::size_t>(index) >= used_) return nullptr;
    return queues_[static_cast<std::size_t>(index)].get();
  }
  // One queue per parameter and block: a known id returns its existing queue, so repeated changes
  // gather there. For a new id the next free queue is reset first, as it may still hold an earlier
  // block's points. Returns null when the pool is used up, which callers must check.
  IParamValueQueue* add_parameter_data(const ParamId& id, int32& index) override {
    for (std::size_t i = 0; i < used_; ++i) {
      if (queues_[i]->get_parameter_id() == id) {
        index = static_cast<int32>(i);
        return queues_[i].get();
      }
    }
    if (used_ == queues_.size()) return nullptr;
    queues_[used_]->reset(id);
    index = static_cast<int32>(used_);
    return queues_[used_++].get();
  }

 private:
  std::vector<Ptr<Vst3ParamQueue>> queues_;
  std::size_t used_ = 0;
};

// Holds events in the order they were added, without sorting by sample offset; whoever adds them
// is responsible for the order in time.
class Vst3EventList final : public Implements<IEventList> {
 public:
  explicit Vst3EventList(std::size_t room) : events_(room) {}

  void clear() noexcept { count_ = 0; }
  bool full() const noexcept { return count_ == events_.size(); }

  int32 get_event_count() override { return static_cast<int32>(count_); }
  tresult get_event(int32 index, Event& e) override {
    if (index < 0 || static_cast<std::size_t>(index) >= count_) return kInvalidArgument;
    e = events_[static_cast<std::size_t>(index)];
    return kResultOk;
  }
  // A full list refuses the event and stays as it is. The runner relies on this result to keep its
  // record of held notes in step with what the plug-in was really sent.
  tresult add_event(Event& e) override {
    if (full()) return kOutOfMemory;
    events_[count_++] = e;
    return kResultOk;
  }

 private:
  std::vector<Event> events_;
  std::size_t count_ = 0;
};

// [SECTION] Vst3BlockBuses ----------------------------------------------------

Vst3BlockBuses::Vst3BlockBuses(const Vst3BusLayout& layout, int max_frames)
    : input_channels_(layout.inputs),
      output_channels_(layout.outputs),
      input_buses_(layout.inputs.size()),
      output_buses_(layout.outputs.size()),
      input_pointers_(static_cast<std::size_t>(layout.input_channels())),
      output_pointers_(static_cast<std::size_t>(layout.output_channels())),
      silent_input_(static_cast<std::size_t>(std::max(1, max_frames)), 0.0f),
      discarded_output_(static_cast<std::size_t>(std::max(1, max_frames)), 0.0f) {}

// Describes one block to the plug-in without copying audio. The result points into this object,
// the buffers, the lists and the context, so those must outlive the process call, and wiring again
// overwrites the earlier tables.
ProcessData Vst3BlockBuses::wire(Vst3AudioBuffers& buffers, const Vst3BlockLists& lists,
                                 ProcessContext* context) noexcept {
  // Cleared for each block because a plug-in may write into its input buffers, and the next block
  // would then hear that as a signal.
  std::fill(silent_input_.begin(), silent_input_.end(), 0.0f);
  // Spreads the buffer's channels over the buses in order. With buses of 2 and 2 channels and 2
  // channels available, pointers 0 and 1 lead to real data and pointers 2 and 3 to the spare
  // buffer. Extra channels share that one buffer, which is enough for silence or discarded output.
  const auto connect = [](const std::vector<int>& channels, std::vector<AudioBusBuffers>& buses,
                          std::vector<float*>& pointers, int available, auto&& channel_data, float* spare) {
    std::size_t next = 0;
    for (std::size_t bus = 0; bus < buses.size(); ++bus) {
      buses[bus].num_channels = channels[bus];
      buses[bus].silence_flags = 0;
      // Each bus gets its own stretch of the common pointer table. The table was sized with the
      // layout's channel totals, so next ends exactly at its end.
      buses[bus].channel_buffers32 = pointers.data() + next;
      for (int c = 0; c < channels[bus]; ++c, ++next) {
        const int channel = static_cast<int>(next);
        pointers[next] = channel < available ? channel_data(channel) : spare;
      }
    }
  };
  connect(input_channels_, input_buses_, input_pointers_, buffers.input_channels(),
          [&](int c) { return buffers.input(c).data(); }, silent_input_.data());
  connect(output_channels_, output_buses_, output_pointers_, buffers.output_channels(),
          [&](int c) { return buffers.output(c).data(); }, discarded_output_.data());

  ProcessData data{};
  data.process_mode = kRealtime;
  data.symbolic_sample_size = kSample32;
  data.num_samples = buffers.frames();
  data.num_inputs = static_cast<int32>(input_buses_.size());
  data.num_outputs = static_cast<int32>(output_buses_.size());
  // Without buses the pointer is set to null explicitly, since data() of an empty vector may
  // return something else.
  data.inputs = input_buses_.empty() ? nullptr : input_buses_.data();
  data.outputs = output_buses_.empty() ? nullptr : output_buses_.data();
  data.input_parameter_changes = lists.input_changes;
  data.output_parameter_changes = lists.output_changes;
  data.input_events = lists.input_events;
  data.output_events = lists.output_events;
  data.process_context = context;
  return data;
}

}  // namespace detail

// [SECTION] Vst3RealtimeRunner ------------------------------------------------

namespace {

// 16 channels times 128 pitches: 2048 note-offs on top of the events that the queued messages can
// cause.
constexpr std::size_t kNoteEndRoom = 16 * 128;   // one all-notes-off per channel per block

}  // namespace

std::unique_ptr<Vst3RealtimeRunner> Vst3RealtimeRunner::create(std::unique_ptr<Vst3Plugin> plugin,
                                                               std::size_t queue_capacity,
                                                               SharedPluginTransportState transport) {
  std::unique_ptr<Vst3RealtimeRunner> r(new Vst3RealtimeRunner());
  // Must come before the move on the next line, which leaves the local pointer null. Taking the
  // values also empties the plug-in's own list, so they are not delivered twice.
  const auto pending = plugin->take_pending_parameters();
  r->plugin_ = std::move(plugin);
  r->controller_link_ = std::make_shared<Vst3ControllerLink>(r->plugin_->controller());
  r->queue_ = std::make_shared<Vst3ControlQueue>(std::max<std::size_t>(1, queue_capacity));
  r->transport_ = std::move(transport);
  // One queue for each message a full ring can deliver plus each value set before the runner
  // existed, since in the worst case they name different parameters.
  r->input_changes_ = make_object<detail::Vst3ParameterChanges>(queue_capacity + pending.size(), 4);
  r->output_changes_ = make_object<detail::Vst3ParameterChanges>(64, 16);
  r->input_events_ = make_object<detail::Vst3EventList>(queue_capacity + kNoteEndRoom);
  r->output_events_ = make_object<detail::Vst3EventList>(256);
  // Placed in the lists right away, so these values go out with the first block. Values drained
  // from the queue for that block are added later and replace them where the id is the same.
  for (const auto& [id, value] : pending) r->add_parameter(id, value);

  // The whole mapping is read once, for 16 channels and event bus 0, so that add_midi needs only a
  // table lookup on the audio thread. Controllers without an assignment stay unmapped and are
  // ignored.
  if (IMidiMapping* mapping = r->plugin_->midi_mapping()) {
    for (int16 channel = 0; channel < 16; ++channel) {
      for (int32 number = 0; number < kCtrlNumberCount; ++number) {
        ParamId id = 0;
        if (mapping->get_midi_controller_assignment(0, channel, static_cast<CtrlNumber>(number), id) == kResultTrue) {
          r->midi_map_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(number)] = {id, true};
        }
      }
    }
  }

  r->buses_ = detail::Vst3BlockBuses(r->plugin_->layout(), r->plugin_->max_block_frames());
  r->context_.sample_rate = r->plugin_->sample_rate();
  r->context_.tempo = 120.0;
  r->context_.time_sig_numerator = 4;
  r->context_.time_sig_denominator = 4;
  return r;
}

Vst3RealtimeRunner::~Vst3RealtimeRunner() {
  // The link is shared and may outlive the runner. It is detached in the destructor body, before
  // the members are destroyed and the plug-in with its controller goes away.
  if (controller_link_) controller_link_->detach();
}

core::Result<void> Vst3RealtimeRunner::start() {
  auto r = plugin_->start_processing();
  // Set only on success; process refuses to run until then.
  if (r) started_ = true;
  return r;
}

void Vst3RealtimeRunner::add_parameter(std::uint32_t id, double value, std::int32_t sample_offset) noexcept {
  int32 index = 0;
  // index serves both calls in turn and is not used afterwards. If the pool has no free queue the
  // change is dropped, because the audio thread cannot wait for room.
  if (IParamValueQueue* q = input_changes_->add_parameter_data(id, index)) q->add_point(sample_offset, value, index);
}

// Sends a note-off for each pitch recorded as held on the channel and stops as soon as none is
// left. With pitches 60 and 64 held, two events go out and the loop ends after 64.
void Vst3RealtimeRunner::end_notes(int channel) noexcept {
  auto& held = held_notes_[static_cast<std::size_t>(channel)];
  for (int pitch = 0; pitch < 128 && held.any(); ++pitch) {
    if (!held.test(static_cast<std::size_t>(pitch))) continue;
    Event e{};
    e.flags = kIsLive;
    e.type = kNoteOffEvent;
    e.note_off = {static_cast<int16>(channel), static_cast<int16>(pitch), 0.0f, -1, 0.0f};
    // A full list ends the loop before the bit is cleared, so the notes not yet released stay
    // recorded and a later call can still end them.
    if (input_events_->add_event(e) != kResultOk) return;
    held.reset(static_cast<std::size_t>(pitch));
  }
}

// Turns a short MIDI message into an event or a parameter change. Returns false only when an event
// did not fit; message types without a translation, such as program change, count as handled.
bool Vst3RealtimeRunner::add_midi(const ShortMidiMessage& m, std::int32_t sample_offset) noexcept {
  const int status = m[0] & 0xF0;
  const int channel = m[0] & 0x0F;
  const auto ch = static_cast<std::size_t>(channel);
  const int16 pitch = static_cast<int16>(m[1] & 0x7F);
  const std::uint8_t data2 = m[2] & 0x7F;
  // VST3 carries controllers as parameter changes, not as events, so a controller takes effect
  // only if the plug-in assigned a parameter to it.
  const auto mapped = [&](int number, double value) {
    const Mapping& map = midi_map_[ch][static_cast<std::size_t>(number)];
    if (map.mapped) add_parameter(map.param_id, value, sample_offset);
  };
  Event e{};
  e.flags = kIsLive;
  e.sample_offset = sample_offset;
  switch (status) {
    case 0x90:
      if (data2 > 0) {
        e.type = kNoteOnEvent;
        e.note_on = {static_cast<int16>(channel), pitch, 0.0f, static_cast<float>(data2) / 127.0f, 0, -1};
        if (input_events_->add_event(e) != kResultOk) return false;
        // Recorded after the event was accepted, so end_notes does not release a note the plug-in
        // never received.
        held_notes_[ch].set(static_cast<std::size_t>(pitch));
        return true;
      }
      // By MIDI convention a note-on with velocity 0 is a note-off. The status is still 0x90
      // there, so the release velocity below becomes 0.
      [[fallthrough]];
    case 0x80:
      e.type = kNoteOffEvent;
      e.note_off = {static_cast<int16>(channel), pitch,
                    status == 0x80 ? static_cast<float>(data2) / 127.0f : 0.0f, -1, 0.0f};
      if (input_events_->add_event(e) != kResultOk) return false;
      held_notes_[ch].reset(static_cast<std::size_t>(pitch));
      return true;
    case 0xA0:
      e.type = kPolyPressureEvent;
      e.poly_pressure = {static_cast<int16>(channel), pitch, static_cast<float>(data2) / 127.0f, -1};
      return input_events_->add_event(e) == kResultOk;
    case 0xB0:
      mapped(pitch, static_cast<double>(data2) / 127.0);
      // For a control change, pitch holds the controller number: 123 is all notes off and 120 all
      // sound off. The mapped parameter is sent first, then the held notes get explicit note-offs,
      // since VST3 has no event for either controller.
      if (pitch == 123 || pitch == 120) end_notes(channel);
      return true;
    case 0xD0:
      // Channel pressure has a single data byte, so the value comes from m[1] and not from data2.
      mapped(kCtrlAfterTouch, static_cast<double>(m[1] & 0x7F) / 127.0);
      return true;
    case 0xE0:
      // Two 7-bit halves, low one first, form a value from 0 to 16383. The centre position (0, 64)
      // gives 64 * 128 = 8192, or about 0.50003, and the maximum gives exactly 1.0.
      mapped(kCtrlPitchBend, static_cast<double>((m[1] & 0x7F) | ((m[2] & 0x7F) << 7)) / 16383.0);
      return true;
    default:
      return true;
  }
}

bool Vst3RealtimeRunner::add_note(const Note& note) noexcept {
  // The range is checked first because channel and pitch index the table of held notes below.
  if (note.channel < 0 || note.channel > 15 || note.pitch < 0 || note.pitch > 127) return false;
  Event e{};
  e.flags = kIsLive;
  const float velocity = core::clamp_finite(note.velocity, 0.0f, 1.0f);
  // A tuning that is infinite or not a number is treated as no detuning.
  const float tuning = std::isfinite(note.tuning_cents) ? note.tuning_cents : 0.0f;
  if (note.on) {
    e.type = kNoteOnEvent;
    e.note_on = {note.channel, note.pitch, tuning, velocity, 0, note.note_id};
  } else {
    e.type = kNoteOffEvent;
    e.note_off = {note.channel, note.pitch, velocity, note.note_id, tuning};
  }
  if (input_events_->add_event(e) != kResultOk) return false;
  // The second argument sets the bit for a note-on and clears it for a note-off. A refused event
  // returned above, so a failed note-off leaves the note recorded as held.
  held_notes_[static_cast<std::size_t>(note.channel)].set(static_cast<std::size_t>(note.pitch), note.on);
  return true;
}

void Vst3RealtimeRunner::drain_queue() noexcept {
  // At most one queue's worth per block, so producers that keep pushing
  // cannot hold the audio thread here.
  for (std::size_t n = queue_->capacity(); n > 0; --n) {
    auto m = queue_->pop();
    if (!m) break;
    // Parameters and MIDI go into this block's lists in the order they were pushed. Tempo and
    // playing overwrite a stored value that lasts until the next such message; of several in one
    // drain, the last wins.
    switch (m->kind) {
      case Vst3ControlMessage::Kind::Parameter: add_parameter(m->param_id, m->value); break;
      case Vst3ControlMessage::Kind::Midi: add_midi(m->midi); break;
      case Vst3ControlMessage::Kind::Tempo: tempo_ = m->value; break;
      case Vst3ControlMessage::Kind::Playing: playing_ = m->value != 0.0; break;
    }
  }
}

// Describes the start of the block, so the counters advance only at the end. A shared transport,
// when there is one, replaces the runner's own tempo, play state and position.
void Vst3RealtimeRunner::fill_context(int frames) noexcept {
  const double rate = plugin_->sample_rate();
  double bpm = tempo_;
  bool playing = playing_;
  double position = static_cast<double>(own_position_);   // in the plug-in's samples
  double beats_per_bar = 4.0;
  if (transport_) {
    bpm = transport_->bpm();
    playing = transport_->is_playing();
    const double transport_rate = static_cast<double>(transport_->sample_rate());
    position = static_cast<double>(transport_->position_samples());
    // The transport counts in its own sample rate: position 44100 at 44100 Hz becomes 48000 for a
    // plug-in running at 48000 Hz, one second in both cases.
    if (transport_rate > 0.0 && transport_rate != rate) position = position * rate / transport_rate;
    // At least 1, because the bar position below divides by it.
    beats_per_bar = static_cast<double>(std::max<std::uint32_t>(1, transport_->beats_per_bar()));
  }
  // Samples to quarter notes: 120000 samples at 48000 Hz are 2.5 seconds, which at 120 bpm makes 5
  // quarters. Without a positive tempo and rate the musical position stays at 0.
  const double quarters = (bpm > 0.0 && rate > 0.0) ? position / rate * bpm / 60.0 : 0.0;
  context_ = ProcessContext{};
  context_.state = kTempoValid | kTimeSigValid | kProjectTimeMusicValid | kBarPositionValid | kContTimeValid |
                   (playing ? kPlaying : 0u);
  context_.sample_rate = rate;
  context_.project_time_samples = core::sat_cast<std::int64_t>(position);
  context_.continuous_time_samples = continuous_;
  context_.project_time_music = quarters;
  // Start of the current bar in quarters: 5 quarters at 4 per bar give floor(1.25) * 4 = 4.
  context_.bar_position_music = std::floor(quarters / beats_per_bar) * beats_per_bar;
  context_.tempo = bpm;
  context_.time_sig_numerator = static_cast<int32>(beats_per_bar);
  context_.time_sig_denominator = 4;
  // The runner's own position stands still while stopped; the continuous count advances with each
  // block regardless.
  if (!transport_ && playing) own_position_ += frames;
  continuous_ += frames;
}

tresult Vst3RealtimeRunner::process(Vst3AudioBuffers& buffers) {
  const int frames = buffers.frames();
  // The spare channel buffers hold max_block_frames samples and the plug-in was set up for that
  // size, so a longer block must not get through. The check precedes the drain, so a refused block
  // leaves the queued messages in place.
  if (!started_ || frames > plugin_->max_block_frames()) return kInvalidArgument;
  // Draining comes before the context is filled, so a tempo or play message already counts for
  // this block.
  drain_queue();
  fill_context(frames);

  ProcessData data = buses_.wire(
      buffers, {input_changes_.get(), output_changes_.get(), input_events_.get(), output_events_.get()}, &context_);

  // The lists are emptied even when the plug-in throws.
  struct ClearLists {
    Vst3RealtimeRunner& r;
    // Runs after the plug-in has returned, so both input and output lists are valid for the length
    // of that call and start empty for the next block.
    ~ClearLists() {
      r.input_changes_->clear();
      r.output_changes_->clear();
      r.input_events_->clear();
      r.output_events_->clear();
    }
  } clear_lists{*this};
  return plugin_->processor()->process(data);
}

// [SECTION] one silent block outside a runner ----------------------------------

core::Result<void> process_silent_block(Vst3Plugin& plugin) {
  const Vst3BusLayout& layout = plugin.layout();
  const int frames = std::max(1, plugin.max_block_frames());
  Vst3AudioBuffers buffers(layout.input_channels(), layout.output_channels(), frames, plugin.sample_rate());
  detail::Vst3BlockBuses buses(layout, frames);
  // Values set since the last block reach the processor with this one.
  const auto pending = plugin.take_pending_parameters();
  // One queue per pending value is enough, as repeated ids share one. A single point each suffices
  // too: they are at offset 0, where a later value replaces the earlier.
  auto changes = make_object<detail::Vst3ParameterChanges>(std::max<std::size_t>(1, pending.size()), 1);
  for (const auto& [id, value] : pending) {
    int32 index = 0;
    if (IParamValueQueue* q = changes->add_parameter_data(id, index)) q->add_point(0, value, index);
  }
  auto out_changes = make_object<detail::Vst3ParameterChanges>(64, 4);
  auto events = make_object<detail::Vst3EventList>(1);
  auto out_events = make_object<detail::Vst3EventList>(256);
  ProcessContext context{};
  context.sample_rate = plugin.sample_rate();
  context.tempo = 120.0;
  context.time_sig_numerator = 4;
  context.time_sig_denominator = 4;

  ProcessData data = buses.wire(buffers, {changes.get(), out_changes.get(), events.get(), out_events.get()}, &context);
  // Everything is prepared before processing starts, so nothing is left running if a step above
  // throws.
  if (auto started = plugin.start_processing(); !started) return started;
  const tresult r = plugin.processor()->process(data);
  // Stopped before the result is examined, so that success and failure both leave the plug-in not
  // processing.
  plugin.stop_processing();
  if (r != kResultOk) return core::Failure{"the plug-in failed to process a block"};
  return {};
}

}  // namespace quorindel::plugins
