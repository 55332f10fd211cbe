#pragma once
// Sample voices: the mixer's 64 playback slots and the rule that picks the
// slot for a new trigger.
//
//   std::array<Voice, kVoiceCount> voices{};        // 64 idle voices
//   voices[pick_voice(voices)].start(...);          // first idle, else steal
//
// A voice reads its sample at the integer part of its position (no
// interpolation), then advances by `rate` x the sample's own rate / the
// mixer's rate source samples per output frame, so rate 1 plays the sample at
// the pitch and length it was recorded at whatever rate the mixer runs at.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "model/sample.hpp"

namespace quorindel::audio {

inline constexpr std::size_t kVoiceCount = 64;

namespace voice_routes {
// The voice feeds the master sum.
struct Direct {
  friend bool operator==(const Direct&, const Direct&) = default;
};
// The voice feeds the channel of instrument `id`.
struct Instrument {
  std::uint64_t id = 0;
  friend bool operator==(const Instrument&, const Instrument&) = default;
};
}  // namespace voice_routes

using VoiceRouteVariant = std::variant<voice_routes::Direct, voice_routes::Instrument>;

// Where a voice's frames go. Default Direct.
struct VoiceRoute : VoiceRouteVariant {
  using Direct = voice_routes::Direct;
  using Instrument = voice_routes::Instrument;

  using VoiceRouteVariant::VoiceRouteVariant;
  using VoiceRouteVariant::operator=;

  // The instrument id of an Instrument route, nullptr for Direct.
  const std::uint64_t* instrument_id() const noexcept {
    const auto* r = std::get_if<Instrument>(this);
    return r ? &r->id : nullptr;
  }

  friend bool operator==(const VoiceRoute& a, const VoiceRoute& b) {
    return static_cast<const VoiceRouteVariant&>(a) == static_cast<const VoiceRouteVariant&>(b);
  }
};

// How a voice's position advances, settled before its first rendered frame
// from its sample's rate (the mixer only sees the library while it renders).
enum class VoiceClock : std::uint8_t {
  Unsettled,  // triggered, not rendered yet
  Native,     // the sample is at the mixer's rate (or its rate is unknown),
              // `rate` is a whole number and the sample under 2^23 values:
              // added to `position` in 32-bit floats
  Resampled,  // the voice's VoiceStep moves it; `position` shows it rounded
};

// One sample playback slot. An idle voice: Direct, sample 0, position 0,
// rate 1, gain 0, pan 0, inactive.
struct Voice {
  VoiceRoute route{VoiceRoute::Direct{}};
  model::SampleId sample = 0;
  float position = 0.0f;  // read position in source samples
  float rate = 1.0f;      // playback ratio: 1 = the pitch as recorded
  float gain = 0.0f;      // linear
  float pan = 0.0f;       // -1 full left .. +1 full right
  bool active = false;
  VoiceClock clock = VoiceClock::Unsettled;
  // The mixer's cached slot of the route's instrument (its own bookkeeping).
  std::uint32_t instrument_slot = 0;
};

// A Resampled voice's read position and its advance per output frame, in
// 64-bit floats: a fractional step added in 32 bits would drift audibly out
// of tune a few seconds into a sample. Kept beside the voices (one per
// voice), so that the voice array stays as compact as the frame loop wants.
struct VoiceStep {
  double exact = 0.0;
  double step = 0.0;
};

// Settles the clock of a voice about to render its first frame, from its
// sample (`sample_rate`, 0 = unknown, taken as the mixer's) in a mixer at
// `mixer_rate`: Native when the rates are equal, `rate` is a whole number and
// the sample (`sample_length` values) is short enough for 32-bit positions to
// stay exact (2^23), else Resampled with exact = position and step = rate x sample_rate /
// mixer_rate (44100 Hz in a 48000 Hz mixer at rate 1: 0.91875 source samples
// per frame; a semitone up at equal rates: 1.0594631).
void settle_voice_clock(Voice& voice, VoiceStep& step, std::uint32_t sample_rate, std::uint32_t mixer_rate,
                        std::size_t sample_length) noexcept;

// The slot for a new trigger: the first inactive voice in index order; when
// all are active, the one furthest into its sample (greatest position; a
// position that is not a number counts as furthest), the highest index among
// equals. With 64 active voices all at the same position this is voice 63.
std::size_t pick_voice(std::span<const Voice, kVoiceCount> voices) noexcept;

}  // namespace quorindel::audio
