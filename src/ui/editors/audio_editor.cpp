/*
 * Runs an audio clip editor's recording, loading, editing and preview. A recording is started by a
 * toggle, drained into the take by a repeated step, and turned into the clip by the second toggle.
 * Sound arrives either from the input capture or from a recorder tap in the audio engine, which is
 * switched by queued commands and fills a shared buffer. Edits go to the clip session, and
 * previews place its rendered samples in the sample library and trigger them.
 */
#include "ui/editors/audio_editor.hpp"

// The editor's operations: recording (start, stop, the per-frame step, the
// recorder tap), loading, edits and previews. The frame's drawing is in
// audio_editor_draw.cpp.
//
// [SECTION] names and sources
// [SECTION] construction and loading
// [SECTION] recording
// [SECTION] edits and previews

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "ui/editors/audio_editor_view.hpp"

namespace quorindel::ui::editors {

// [SECTION] names and sources ---------------------------------------------------------

const char* record_source_label(RecordSource source) noexcept {
  switch (source) {
    case RecordSource::ExternalInput: return "External input";
    case RecordSource::MasterPostFx: return "Master (post-FX)";
    case RecordSource::SendAReturn: return "Send A return";
    case RecordSource::SendBReturn: return "Send B return";
    case RecordSource::InstrumentPostFx: return "Instrument (post-FX)";
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return "Master (post-FX)";
}

std::optional<std::uint64_t> default_record_instrument(std::optional<std::uint64_t> current,
                                                       std::span<const InstrumentEntry> instruments,
                                                       std::optional<std::uint64_t> selected) {
  // The first value that is set wins: the current choice, then the selected instrument, then the
  // first in the list.
  if (current) return current;
  if (selected) return selected;
  if (!instruments.empty()) return instruments.front().id;
  return std::nullopt;
}

std::uint64_t chrono_lite_timestamp() noexcept {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives a negative count, which would wrap to a huge number if
  // converted to unsigned, so it becomes 0.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// [SECTION] construction and loading --------------------------------------------------

AudioEditorUi::AudioEditorUi()
    : recorder_buffer(audio::new_record_buffer(std::size_t{48000} * kHandOverSeconds)) {}

// Capture may still be running if the editor is destroyed in the middle of a recording.
AudioEditorUi::~AudioEditorUi() { capture.stop(); }

// Selection, drag anchor, markers and pitch curve all refer to positions in the old samples, so
// they are dropped together with them. Stopping a recording and loading a sample both install
// their clip through here.
void AudioEditorUi::reset_clip(std::vector<float> samples, std::uint32_t sample_rate) {
  clip.load_mono(std::move(samples), sample_rate);
  selection.reset();
  drag_anchor.reset();
  markers = {0};
  pitch_curve.clear();
  pitch_stale = true;
  scroll = 0.0;
}

bool AudioEditorUi::load_sample(const model::Sample& sample) {
  // A running recording replaces the clip when it stops, so a sample loaded now would be lost.
  if (recording) return false;
  const std::uint32_t rate = sample.sample_rate > 0 ? sample.sample_rate : 48000;
  std::vector<float> samples(sample.view().begin(), sample.view().end());
  reset_clip(std::move(samples), rate);
  return true;
}

void AudioEditorUi::clear_clip() {
  clip = dsp::ClipSession{};
  selection.reset();
  drag_anchor.reset();
  markers = {0};
  pitch_curve.clear();
  pitch_stale = true;
}

// [SECTION] recording ----------------------------------------------------------------

void AudioEditorUi::arm_internal(std::uint8_t mode, std::uint64_t target, audio::AudioCommandProducer* producer,
                                 std::uint32_t engine_rate) {
  // The room the tap appends into: 30 s at the engine's rate, given here.
  const std::size_t room = std::size_t{engine_rate > 0 ? engine_rate : 48000} * kHandOverSeconds;
  // The capacity is reserved before the tap is armed, so that appending up to that many samples
  // needs no reallocation. At 48000 Hz the room is 1,440,000 samples, at 96000 Hz 2,880,000. A
  // buffer that is already large enough is emptied and reused, which keeps samples of an earlier
  // take out of this one.
  if (recorder_buffer->lock()->capacity() < room) {
    recorder_buffer = audio::new_record_buffer(room);
  } else {
    audio::clear_buffer(*recorder_buffer);
  }
  if (recorder_spare_.capacity() < room) recorder_spare_.reserve(room);
  if (producer == nullptr) return;
  // The command carries a reference to the shared buffer, so the engine side and the editor work
  // on the same one.
  producer->push_blocking(audio::AudioCommand::SetRecorder{static_cast<audio::RecorderMode>(mode), target,
                                                           recorder_buffer});
}

void AudioEditorUi::disarm_internal_recorder(audio::AudioCommandProducer* producer) {
  if (producer == nullptr) return;
  producer->push_blocking(audio::AudioCommand::SetRecorder{audio::RecorderMode::Off, 0, nullptr});
}

// Moves what has arrived since the last step into the take and returns whether a recording is
// running. Regular calls keep the tap's buffer from having to hold more than the time between two
// steps.
bool AudioEditorUi::step_recording() {
  if (!recording) return false;
  if (take.source == RecordSource::ExternalInput) {
    capture.collect(take.samples);
  } else {
    audio::hand_over(*recorder_buffer, recorder_spare_, take.samples);
  }
  return true;
}

std::optional<std::string> AudioEditorUi::start_recording(const AudioEditorInputs& inputs) {
  // The source is copied into the take, so changing the selector during a recording does not alter
  // where the step and the stop read from.
  take.source = record_source;
  take.samples.clear();
  take.sample_rate = inputs.rates.engine > 0 ? inputs.rates.engine : 48000;
  switch (record_source) {
    case RecordSource::MasterPostFx:
      // The first argument is cast to audio::RecorderMode, so these numbers must match that enum:
      // 1 for the master, 2 for a send return with target 0 for A and 1 for B, 3 for an instrument
      // with its id as target.
      arm_internal(1, 0, inputs.producer, take.sample_rate);
      return std::nullopt;
    case RecordSource::SendAReturn:
      arm_internal(2, 0, inputs.producer, take.sample_rate);
      return std::nullopt;
    case RecordSource::SendBReturn:
      arm_internal(2, 1, inputs.producer, take.sample_rate);
      return std::nullopt;
    case RecordSource::InstrumentPostFx:
      if (!record_instrument) return std::string("No instrument selected");
      arm_internal(3, *record_instrument, inputs.producer, take.sample_rate);
      return std::nullopt;
    case RecordSource::ExternalInput: {
      audio::clear_buffer(*recorder_buffer);
      core::Result<std::uint32_t> rate = capture.start(inputs.input);
      if (!rate) return rate.error();
      // The input runs at its own rate, which replaces the engine rate set above; the finished
      // clip is loaded with it.
      take.sample_rate = *rate;
      disarm_internal_recorder(inputs.producer);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void AudioEditorUi::stop_recording(const AudioEditorInputs& inputs) {
  recording = false;
  // The tap is told to stop before the last hand-over, so the final read comes after the request
  // to end.
  disarm_internal_recorder(inputs.producer);
  // The last buffers: what the running recording's own source captured.
  if (take.source == RecordSource::ExternalInput) {
    capture.stop();
    capture.collect(take.samples);
  } else {
    audio::hand_over(*recorder_buffer, recorder_spare_, take.samples);
  }
  std::vector<float> samples = std::move(take.samples);
  // A moved-from vector has unspecified contents, so it is set to empty explicitly.
  take.samples = {};
  reset_clip(std::move(samples), take.sample_rate);
  capture.stop();
}

void AudioEditorUi::toggle_recording(const AudioEditorInputs& inputs, AudioEditorOutput& out) {
  if (recording) {
    stop_recording(inputs);
    out.message = "Recording stopped — clip loaded";
    return;
  }
  // The old clip is cleared before the start is tried; the 48000 here is only a placeholder,
  // because stopping loads the take with its own rate.
  reset_clip({}, 48000);
  recording = true;
  if (std::optional<std::string> failure = start_recording(inputs)) {
    out.message = fmt::format("Record failed: {}", *failure);
    recording = false;
    return;
  }
  out.message = "Recording… play transport or perform";
}

// [SECTION] edits and previews ---------------------------------------------------------

void AudioEditorUi::apply_edit(dsp::ClipEdit edit) {
  if (non_destructive) {
    clip.push_edit(std::move(edit));
  } else {
    clip.apply_edit_destructive(std::move(edit));
  }
  // Either way of editing changes the sound, so the pitch curve has to be computed again.
  pitch_stale = true;
}

void AudioEditorUi::preview_clip(audio::SharedSampleLibrary& library, audio::AudioCommandProducer* producer,
                                 std::optional<std::pair<std::uint64_t, std::uint64_t>> range) {
  const widgets::SampleData render = clip.rendered_data();
  const std::uint64_t n = render->size();
  // Ranges are half-open. With 1000 samples, 200 to 500 plays 300 of them, while 500 to 500 or 900
  // to 1001 is dropped and the whole clip plays. This comes before the comparison below, so a
  // dropped range matches an earlier whole-clip preview.
  if (range && !(range->first < range->second && range->second <= n)) range.reset();
  if (n == 0) return;
  model::SampleId id = 0;
  if (last_preview_ && last_preview_->render == render && last_preview_->range == range &&
      last_preview_->library == &library) {
    // The same clip and range again: the sample made last time plays.
    id = last_preview_->sample;
  } else {
    model::Sample sample;
    sample.name = fmt::format("_preview_{}", chrono_lite_timestamp());
    sample.sample_rate = clip.sample_rate();
    sample.channels = 1;
    if (range) {
      sample.data = std::make_shared<const std::vector<float>>(render->begin() + static_cast<std::ptrdiff_t>(range->first),
                                                               render->begin() + static_cast<std::ptrdiff_t>(range->second));
    } else {
      sample.data = render;  // shared: the render never changes
    }
    id = library.add(std::move(sample));
    // Keeping the render here holds its memory, so a later render cannot reuse the address and be
    // taken for this one. The library pointer is compared too, because the sample id means
    // something only in the library that issued it.
    last_preview_ = LastPreview{render, range, id, &library};
  }
  if (producer == nullptr) return;
  producer->push_blocking(audio::AudioCommand::Trigger{.sample = id, .gain = 1.0f, .pan = 0.0f, .rate = 1.0f,
                                                       .start = 0.0f});
}

}  // namespace quorindel::ui::editors
