#include "ui/shell/side_panels.hpp"

// MIDI recording in the frame: the arming edges (recorder tap and the
// "midi_rec" clip), the per-frame take, the input port, and the notes played
// into the selected bar (captured or simulated).
//
// Sections: [Record take] [Port choice] [Arming edges] [Input port] [Notes]

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "ui/shell/app.hpp"
#include "ui/shell/note_capture.hpp"

namespace quorindel::ui::shell {

// [Record take] -------------------------------------------------------------------

void RecordTake::start(std::uint32_t sample_rate) {
  sample_rate_ = sample_rate;
  const auto room = static_cast<std::size_t>(kRoomSeconds * std::max<std::uint32_t>(sample_rate, 1));
  // A buffer roomy enough is kept (the engine may still hold it for a moment
  // after the last take; replacing it could free it on the audio thread).
  if (buffer_ && buffer_->lock()->capacity() >= room) {
    audio::clear_buffer(*buffer_);
  } else {
    buffer_ = audio::new_record_buffer(room);
  }
  spare_.clear();
  taken_.clear();
}

void RecordTake::collect() {
  if (buffer_) audio::hand_over(*buffer_, spare_, taken_);
}

std::vector<float> RecordTake::finish() {
  collect();
  std::vector<float> out = std::move(taken_);
  taken_ = {};
  return out;
}

// [Port choice] -------------------------------------------------------------------

std::optional<std::string> choose_record_port(std::span<const std::string> names) {
  for (const std::string& name : names) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find('0') != std::string::npos && lower.find("through") == std::string::npos) return name;
  }
  return std::nullopt;
}

// [Arming edges] ------------------------------------------------------------------

namespace {

void push_recorder(ZozedeRoredo& app, audio::RecorderMode mode, std::uint64_t target,
                   audio::SharedRecordBuffer buffer) {
  if (!app.audio_producer) return;
  app.audio_producer->push_blocking(
      audio::AudioCommand::SetRecorder{.mode = mode, .target = target, .buffer = std::move(buffer)});
}

void start_capture(ZozedeRoredo& app) {
  MidiRecording& rec = app.midi_recording;
  rec.take.start(app.stream_sample_rate);
  rec.start_beat = app.current_transport_beat();
  if (app.audio_producer && app.document) {
    audio::RecorderMode mode = audio::RecorderMode::Master;
    std::uint64_t target = 0;
    {
      auto doc = app.document->lock();
      if (const model::Instrument* inst = doc->selected_instrument_entry()) {
        mode = audio::RecorderMode::Instrument;
        target = inst->id;
      }
    }
    push_recorder(app, mode, target, rec.take.buffer());
    rec.tap_on = true;
  }
  app.set_transient_status("MIDI record: capturing audio to playlist…");
}

void finish_capture(ZozedeRoredo& app) {
  MidiRecording& rec = app.midi_recording;
  std::vector<float> samples;
  // A tap started on arming is stopped, also when "Record→clip" was switched
  // off meanwhile (it would otherwise keep running with nobody taking its audio).
  if (rec.tap_on) {
    push_recorder(app, audio::RecorderMode::Off, 0, nullptr);
    rec.tap_on = false;
  }
  if (app.midi_record_to_clip) samples = rec.take.finish();
  std::string message = "MIDI record: no audio captured (play while armed)";
  if (samples.size() > kMidiRecordMinSamples && app.document) {
    const std::uint32_t rate = rec.take.sample_rate();
    const float start = static_cast<float>(rec.start_beat.value_or(0.0));
    std::size_t clip_index = 0;
    {
      auto doc = app.document->lock();
      const std::size_t frames = samples.size();
      const model::SampleId id = app.sample_library->add(model::Sample::from_mono("midi_rec", std::move(samples), rate));
      model::AudioPlaylistClip clip;
      clip.name = fmt::format("MIDI Rec {}", id);
      clip.sample_id = id;
      clip.track_index = midi_rec_lane(doc->playlist);
      clip.start_beat = start;
      clip.length_beats = midi_rec_length_beats(frames, rate, doc->bpm);
      {
        auto library = app.sample_library->read();
        clip.normalize_trim(library->samples(), std::fmax(doc->bpm, 1.0f));
      }
      doc->playlist.audio_clips.push_back(std::move(clip));
      clip_index = doc->playlist.audio_clips.size() - 1;
      app.push_transport(audio::TransportCommand::reload(audio::ReloadScope::kPlaylist));
    }
    app.selected_audio_clip = clip_index;
    app.reload_playlist_transport();
    message = fmt::format("MIDI record → playlist clip @ beat {:.2f}", start);
  }
  app.set_transient_status(std::move(message));
  rec.start_beat.reset();
}

}  // namespace

void step_midi_record_edges(ZozedeRoredo& app) {
  MidiRecording& rec = app.midi_recording;
  const bool armed = app.midi_record_armed;
  if (armed && !rec.was_armed && app.midi_record_to_clip) start_capture(app);
  if (!armed && rec.was_armed) finish_capture(app);
  // While armed, the recorded audio moves out of the tap's buffer every frame.
  if (armed && rec.tap_on) rec.take.collect();
  rec.was_armed = armed;
}

// [Input port] --------------------------------------------------------------------

void step_midi_input(ZozedeRoredo& app) {
  MidiRecording& rec = app.midi_recording;
  if (!app.midi_record_armed || rec.input) return;
  // A failed open is tried again once a second, not every frame.
  const auto now = std::chrono::steady_clock::now();
  if (rec.last_open_attempt && now - *rec.last_open_attempt < std::chrono::seconds(1)) return;
  rec.last_open_attempt = now;
  platform::MidiSystem& midi = rec.midi ? *rec.midi : audio::default_midi_system();
  const std::vector<std::string> ports = audio::list_midi_inputs(midi);
  std::string error = "No MIDI input port matching '0'";
  if (const std::optional<std::string> port = choose_record_port(ports)) {
    core::Result<audio::MidiInputConnection> opened = audio::open_midi_input(midi, *port, rec.capture);
    if (opened) {
      rec.input.emplace(std::move(*opened));
      rec.last_open_error.clear();
      return;
    }
    error = opened.error();
  }
  if (error != rec.last_open_error) {
    std::printf("Could not open MIDI input for record: %s\n", error.c_str());
    std::fflush(stdout);
    rec.last_open_error = std::move(error);
  }
}

// [Notes] -------------------------------------------------------------------------

namespace {

// The position of a note played now in a bar of `beats_per_bar` beats.
double play_position(const ZozedeRoredo& app, double beats_per_bar) {
  if (const std::optional<double> beat = app.current_transport_beat()) return position_in_bar(*beat, beats_per_bar);
  return static_cast<double>(app.record_head_beat);
}

std::size_t selected_bar(const ZozedeRoredo& app) {
  return app.side_panel_hooks.selected_bar ? app.side_panel_hooks.selected_bar() : 0;
}

}  // namespace

void step_midi_capture(ZozedeRoredo& app) {
  std::vector<audio::CapturedNote> notes;
  {
    auto list = app.midi_recording.capture->lock();
    notes.swap(*list);
  }
  // Notes that arrive while recording is off are not kept.
  if (notes.empty() || !app.midi_record_armed || !app.document) return;
  auto doc = app.document->lock();
  model::PatternBar* bar = capture_bar(*doc, app.selected_pattern, selected_bar(app));
  if (bar == nullptr) return;
  const std::uint64_t steps = steps_per_period(capture_tuning(*doc));
  const double length = static_cast<double>(bar->time_signature.beats_per_bar);
  for (const audio::CapturedNote& n : notes) {
    const double p = play_position(app, length);
    bar->notes.push_back(recorded_note(capture_degree(n.key, steps), p, kCapturedNoteBeats, velocity_volume(n.velocity)));
    app.record_head_beat = static_cast<float>(p);
  }
  ++doc->pattern_revision;
  app.midi_recording.notes_added = true;
}

void simulate_midi_note(ZozedeRoredo& app, std::uint8_t midi_note) {
  if (!app.selected_pattern || !app.document) return;
  auto doc = app.document->lock();
  model::PatternBar* bar = capture_bar(*doc, app.selected_pattern, selected_bar(app));
  if (bar == nullptr) return;
  const std::uint64_t steps = steps_per_period(capture_tuning(*doc));
  const double p = play_position(app, static_cast<double>(bar->time_signature.beats_per_bar));
  bar->notes.push_back(recorded_note(capture_degree(midi_note, steps), p, kSimulatedNoteBeats, 1.0f));
  app.record_head_beat = static_cast<float>(p);
  ++doc->pattern_revision;
  app.midi_recording.notes_added = true;
}

}  // namespace quorindel::ui::shell
