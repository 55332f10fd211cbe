/*
 * Does the work of one device buffer in a fixed order: queued commands first, then the library's
 * try-lock, then rendering, then the clock and load figures. Commands that carry a due frame go to
 * TimedEvents, the others straight to the mixer, and render_buffer later cuts the buffer at the
 * frames TimedEvents reports. Because commands are drained before the library is tried, they take
 * effect even in a buffer that ends up silent.
 */
#include "audio/audio_callback.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <limits>
#include <utility>
#include <variant>

#include "audio/command_dispatch.hpp"
#include "audio/transport.hpp"
#include "core/boundary_failure.hpp"

namespace quorindel::audio {

// The scratch is empty for a stereo stream, otherwise two floats per frame: max_frames 256 gives
// 512. Raising max_frames to at least 1 keeps render_piece's piece size above zero, without which
// its loop would never advance.
AudioCallbackState::AudioCallbackState(AudioState state, std::shared_ptr<const SharedSampleLibrary> library,
                                       std::uint32_t device_rate, std::uint32_t channels, std::uint32_t max_frames)
    : state_(std::move(state)),
      library_(std::move(library)),
      device_rate_(device_rate),
      channels_(channels),
      stereo_(channels == 2 ? 0 : 2 * std::size_t{std::max<std::uint32_t>(max_frames, 1)}, 0.0f) {}

float audio_cpu_load(double elapsed_seconds, std::size_t frames, std::uint32_t device_rate) noexcept {
  const double period = static_cast<double>(std::max<std::size_t>(frames, 1)) /
                        static_cast<double>(std::max<std::uint32_t>(device_rate, 1));
  const double load = elapsed_seconds / period;
  // An overrun is not visible past the cap: 10 ms for 256 frames at 48000 Hz is 1.875 periods and
  // returns 1.
  return static_cast<float>(std::fmin(load, 1.0));
}

std::uint64_t transport_to_mixer_position(std::uint64_t position, std::uint32_t mixer_rate) noexcept {
  if (mixer_rate == kTransportSampleRate) return position;
  // The product can pass 64 bits, so it is formed in 128. Multiplying first keeps the precision:
  // 1000 at 44100 Hz is 918.75, returned as 918.
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(position) * mixer_rate / kTransportSampleRate;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return scaled > kMax ? kMax : static_cast<std::uint64_t>(scaled);
}

namespace {

const AudioCommandVariant& variant_of(const AudioCommand& c) noexcept {
  return static_cast<const AudioCommandVariant&>(c);
}

// The mixer's generation, tempo and play state are read before each untimed command and compared
// afterwards, so a sync's effect on the waiting events follows from what the mixer really did.
void drain_commands(AudioState& state, TimedEvents& timed) {
  const CommandContext context{state.controls.get()};
  const std::uint32_t rate = state.mixer.sample_rate();
  state.commands.drain([&](AudioCommand&& command) {
    if (due_frame_of(command) != nullptr) {
      timed.add(state.mixer, std::move(command), context);
      return;
    }
    const bool all_off = std::holds_alternative<AudioCommand::AllNotesOff>(variant_of(command));
    const std::uint64_t generation = state.mixer.transport_generation();
    const float tempo = state.mixer.tempo();
    const bool was_playing = state.mixer.is_playing();
    auto* sync = std::get_if<AudioCommand::TransportSync>(static_cast<AudioCommandVariant*>(&command));
    // Must come before the apply, which moves the command away; after that `sync` serves only as a
    // null test.
    if (sync != nullptr) sync->position = transport_to_mixer_position(sync->position, rate);
    apply_audio_command(state.mixer, std::move(command), context);
    if (all_off) {
      timed.clear();
    } else if (state.mixer.transport_generation() != generation) {
      timed.restart(state.mixer, context);
    } else if (sync != nullptr && was_playing && state.mixer.is_playing() && state.mixer.tempo() != tempo) {
      // The tempo changed while playing on: the mixer's clock kept its beat,
      // and so does every event waiting for its frame.
      if (const std::optional<double> ratio = retime_ratio(tempo, state.mixer.tempo())) {
        timed.retime(state.mixer, *ratio);
      }
    }
  });
}

// Renders frames [from, to) of the buffer into a stream of `channels`
// channels: a stereo stream directly, any other through the stereo scratch,
// in pieces of its size.
void render_piece(Mixer& mixer, std::span<const model::Sample> library, std::span<float> stereo,
                  std::span<float> output, std::size_t from, std::size_t to, std::uint32_t channels) {
  if (channels == 2) {
    mixer.render_frames(library, output.subspan(2 * from, 2 * (to - from)));
    return;
  }
  // A scratch of 512 floats holds 256 frames, so 600 frames are rendered as 256, 256 and 88.
  const std::size_t piece_frames = stereo.size() / 2;
  std::size_t done = from;
  while (done < to) {
    const std::size_t n = std::min<std::size_t>(piece_frames, to - done);
    mixer.render_frames(library, stereo.first(2 * n));
    for (std::size_t f = 0; f < n; ++f) {
      const float left = stereo[2 * f];
      const float right = stereo[2 * f + 1];
      float* frame = output.data() + (done + f) * channels;
      if (channels == 1) {
        frame[0] = (left + right) / 2.0f;
      } else {
        frame[0] = left;
        frame[1] = right;
        std::fill(frame + 2, frame + channels, 0.0f);
      }
    }
    done += n;
  }
}

// One buffer: the timed events start on their frames, the mixer renders the
// pieces between them.
void render_buffer(Mixer& mixer, TimedEvents& timed, const CommandContext& context,
                   std::span<const model::Sample> library, std::span<float> stereo, std::span<float> output,
                   std::uint32_t frames, std::uint32_t channels) {
  mixer.begin_buffer(library);
  const std::uint64_t block_start = mixer.block_start_position();
  const std::uint32_t lead_in = mixer.lead_in_frames();
  std::size_t f = 0;
  while (f < frames) {
    const auto at = static_cast<std::int64_t>(f);
    if (timed.next_frame(block_start, lead_in) <= at) timed.apply_due(mixer, block_start, lead_in, at, context);
    // Asked again because apply_due has just taken events out. The loop relies on none being left
    // at or before `at`, so that each piece has at least one frame: with 256 frames and an event
    // on 100, the pieces are [0, 100) and [100, 256).
    const std::int64_t next = timed.next_frame(block_start, lead_in);
    const std::size_t to = next >= static_cast<std::int64_t>(frames) ? frames : static_cast<std::size_t>(next);
    render_piece(mixer, library, stereo, output, f, to, channels);
    f = to;
  }
  mixer.end_buffer();
}

// Only ever raises the cell, so it holds the largest buffer seen. The + 1 covers the fraction lost
// in the division: 512 frames at 44100 Hz are 557.28 transport frames, published as 558. Load and
// store are separate steps, so keeping the maximum relies on a single writer.
void publish_buffer_size(const SharedDeviceBufferCell& cell, std::uint32_t frames, std::uint32_t rate) {
  if (!cell) return;
  const std::uint64_t transport_frames =
      rate == 0 ? frames : std::uint64_t{frames} * kTransportSampleRate / rate + 1;
  const auto value = static_cast<std::uint32_t>(std::min<std::uint64_t>(transport_frames, 1u << 24));
  if (value > cell->load(std::memory_order_relaxed)) cell->store(value, std::memory_order_relaxed);
}

}  // namespace

void audio_callback(AudioCallbackState& s, std::span<float> output, std::uint32_t frames) noexcept {
  try {
    // Limits the count to whole frames that fit in `output`: 512 floats on 2 channels allow 256
    // frames even if 300 are asked for.
    frames = static_cast<std::uint32_t>(
        std::min<std::size_t>(frames, s.channels_ == 0 ? 0 : output.size() / s.channels_));
    drain_commands(s.state_, s.timed_);
    publish_buffer_size(s.state_.device_buffer, frames, s.device_rate_);
    const auto start = std::chrono::steady_clock::now();
    std::optional<SharedSampleLibrary::ReadView> library;
    if (s.library_) library = s.library_->try_read();
    // A null library ends here too. The rendered-frame count and the device clock stay where they
    // were, in step with the mixer.
    if (!library) {
      // The UI is appending a sample: silence, and the mixer keeps its place.
      ++s.skipped_;
      std::fill(output.begin(), output.end(), 0.0f);
      return;
    }
    // The span points into the library, so `library` has to keep its read view until rendering is
    // done.
    const std::span<const model::Sample> samples = (*library)->samples();
    if (s.channels_ > 0) {
      const CommandContext context{s.state_.controls.get()};
      render_buffer(s.state_.mixer, s.timed_, context, samples, s.stereo_, output, frames, s.channels_);
    }
    // The running total is converted, not each buffer, so rounding does not add up: ten buffers of
    // 256 at 44100 Hz give 2786 transport frames, where ten separate conversions would give 2780.
    s.rendered_frames_ += frames;
    if (s.state_.device_clock) {
      const unsigned __int128 transport = static_cast<unsigned __int128>(s.rendered_frames_) * kTransportSampleRate /
                                          std::max<std::uint32_t>(s.device_rate_, 1);
      s.state_.device_clock->store(static_cast<std::uint64_t>(transport), std::memory_order_release);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (const SharedMeters& meters = s.state_.mixer.meters()) {
      if (auto m = meters->try_lock()) (*m)->cpu_load = audio_cpu_load(elapsed.count(), frames, s.device_rate_);
    }
  } catch (...) {
    // The function is noexcept, so an escaping exception would end the program. The whole buffer
    // is cleared because some pieces may already have been written.
    std::fill(output.begin(), output.end(), 0.0f);
    core::note_realtime_boundary_failure("device callback");
  }
}

}  // namespace quorindel::audio
