#pragma once
// Sample voices: the mixer's 64 playback slots and the rule that picks the
// slot for a new trigger.
//
//   std::array<Voice, kVoiceCount> voices{};        // 64 idle voices
//   voices[pick_voice(voices)].start(...);          // first idle, else steal
//
// A voice reads its sample at the integer part of its position (no
// interpolation), then advances by `rate` source samples per output frame.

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

// One sample playback slot. An idle voice: Direct, sample 0, position 0,
// rate 1, gain 0, pan 0, inactive.
struct Voice {
  VoiceRoute route{VoiceRoute::Direct{}};
  model::SampleId sample = 0;
  float position = 0.0f;  // read position in source samples
  float rate = 1.0f;      // added to the position after every output frame
  float gain = 0.0f;      // linear
  float pan = 0.0f;       // -1 full left .. +1 full right
  bool active = false;
  // The mixer's cached slot of the route's instrument (its own bookkeeping).
  std::uint32_t instrument_slot = 0;
};

// The slot for a new trigger: the first inactive voice in index order; when
// all are active, the one furthest into its sample (greatest position; a
// position that is not a number counts as furthest), the highest index among
// equals. With 64 active voices all at the same position this is voice 63.
std::size_t pick_voice(std::span<const Voice, kVoiceCount> voices) noexcept;

}  // namespace quorindel::audio
