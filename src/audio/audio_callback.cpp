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
  return static_cast<float>(std::fmin(load, 1.0));
}

std::uint64_t transport_to_mixer_position(std::uint64_t position, std::uint32_t mixer_rate) noexcept {
  if (mixer_rate == kTransportSampleRate) return position;
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(position) * mixer_rate / kTransportSampleRate;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return scaled > kMax ? kMax : static_cast<std::uint64_t>(scaled);
}

namespace {

void drain_commands(AudioState& state) {
  const CommandContext context{state.controls.get()};
  const std::uint32_t rate = state.mixer.sample_rate();
  state.commands.drain([&](AudioCommand&& command) {
    if (auto* sync = std::get_if<AudioCommand::TransportSync>(static_cast<AudioCommandVariant*>(&command))) {
      sync->position = transport_to_mixer_position(sync->position, rate);
    }
    apply_audio_command(state.mixer, std::move(command), context);
  });
}

// Renders `frames` frames into a stream of `channels` channels through the
// stereo scratch, in pieces of its size.
void render_through_scratch(Mixer& mixer, std::span<const model::Sample> library, std::span<float> stereo,
                            std::span<float> output, std::uint32_t frames, std::uint32_t channels) {
  const std::size_t piece_frames = stereo.size() / 2;
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t n = std::min<std::size_t>(piece_frames, frames - done);
    mixer.process_block(library, stereo.first(2 * n));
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

}  // namespace

void audio_callback(AudioCallbackState& s, std::span<float> output, std::uint32_t frames) noexcept {
  try {
    frames = static_cast<std::uint32_t>(
        std::min<std::size_t>(frames, s.channels_ == 0 ? 0 : output.size() / s.channels_));
    drain_commands(s.state_);
    const auto start = std::chrono::steady_clock::now();
    std::optional<SharedSampleLibrary::ReadView> library;
    if (s.library_) library = s.library_->try_read();
    if (!library) {
      // The UI is appending a sample: silence, and the mixer keeps its place.
      ++s.skipped_;
      std::fill(output.begin(), output.end(), 0.0f);
      return;
    }
    const std::span<const model::Sample> samples = (*library)->samples();
    if (s.channels_ == 2) {
      s.state_.mixer.process_block(samples, output.first(2 * std::size_t{frames}));
    } else if (s.channels_ > 0) {
      render_through_scratch(s.state_.mixer, samples, s.stereo_, output, frames, s.channels_);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (const SharedMeters& meters = s.state_.mixer.meters()) {
      if (auto m = meters->try_lock()) (*m)->cpu_load = audio_cpu_load(elapsed.count(), frames, s.device_rate_);
    }
  } catch (...) {
    std::fill(output.begin(), output.end(), 0.0f);
    core::note_realtime_boundary_failure("device callback");
  }
}

}  // namespace quorindel::audio
