#pragma once
// TransportCommand: the 8-byte message from the UI thread to the scheduler
// thread — a kind byte, a scope byte (Reload only) and a 32-bit payload that
// is an unsigned integer or the bits of a 32-bit float, depending on the kind.
// ReloadScope: the bit set of what a reload brings up to date.
//
//   queue.push(TransportCommand::seek_bar(2));        // bar 2 (0-based)
//   queue.push(TransportCommand::reload(ReloadScope::kPlugins | ReloadScope::kChannels));  // scope 0x0c
//   TransportCommand::seek_beat(1.5f).beat() == 1.5f
//   TransportCommand::reload_all().reload_scope().bits == 0xff
//
// Play, Stop, SeekBar, SeekBeat and SetTempo are applied to the scheduler's
// Transport (transport.hpp); ReloadAll and Reload run a scheduler reload.

#include <bit>
#include <cstdint>

namespace quorindel::audio {

// The scope of a scheduler reload. Bits 0x40 and 0x80 mean nothing but are
// carried (ReloadAll is 0xff).
struct ReloadScope {
  std::uint8_t bits = 0;

  static const ReloadScope kPatterns;      // 0x01: the pattern list
  static const ReloadScope kPlaylist;      // 0x02: clips, meter markers, playlist automation
  static const ReloadScope kChannels;      // 0x04: instruments, channels, built-in chains, tuning, master volume
  static const ReloadScope kPlugins;       // 0x08: every plug-in chain and plug-in instrument
  static const ReloadScope kTempoAndMeter; // 0x10: tempo and meter
  static const ReloadScope kChannelSettings;  // 0x20: the scheduler's copy of faders, pans, sends, mutes, solos
  static const ReloadScope kAll;           // 0xff

  // True when every bit of `other` is set here.
  constexpr bool contains(ReloadScope other) const noexcept { return (bits & other.bits) == other.bits; }
  // True when any bit of `other` is set here.
  constexpr bool intersects(ReloadScope other) const noexcept { return (bits & other.bits) != 0; }

  friend constexpr ReloadScope operator|(ReloadScope a, ReloadScope b) noexcept {
    return ReloadScope{static_cast<std::uint8_t>(a.bits | b.bits)};
  }
  friend constexpr bool operator==(ReloadScope, ReloadScope) = default;
};

inline constexpr ReloadScope ReloadScope::kPatterns{0x01};
inline constexpr ReloadScope ReloadScope::kPlaylist{0x02};
inline constexpr ReloadScope ReloadScope::kChannels{0x04};
inline constexpr ReloadScope ReloadScope::kPlugins{0x08};
inline constexpr ReloadScope ReloadScope::kTempoAndMeter{0x10};
inline constexpr ReloadScope ReloadScope::kChannelSettings{0x20};
inline constexpr ReloadScope ReloadScope::kAll{0xff};

// The kind byte; the numbers are fixed.
enum class TransportCommandKind : std::uint8_t {
  Play = 0,
  Stop = 1,
  SeekBar = 2,   // payload: bar, unsigned, 0-based
  SeekBeat = 3,  // payload: beat, 32-bit float
  SetTempo = 4,  // payload: tempo in BPM, 32-bit float
  ReloadAll = 7,
  Reload = 8,    // scope byte: the ReloadScope
};

struct TransportCommand {
  TransportCommandKind kind = TransportCommandKind::Play;
  std::uint8_t scope = 0;     // Reload only
  std::uint32_t payload = 0;  // bar, or the bits of a float beat or tempo

  static constexpr TransportCommand play() noexcept { return {TransportCommandKind::Play, 0, 0}; }
  static constexpr TransportCommand stop() noexcept { return {TransportCommandKind::Stop, 0, 0}; }
  static constexpr TransportCommand seek_bar(std::uint32_t bar) noexcept {
    return {TransportCommandKind::SeekBar, 0, bar};
  }
  static constexpr TransportCommand seek_beat(float beat) noexcept {
    return {TransportCommandKind::SeekBeat, 0, std::bit_cast<std::uint32_t>(beat)};
  }
  static constexpr TransportCommand set_tempo(float bpm) noexcept {
    return {TransportCommandKind::SetTempo, 0, std::bit_cast<std::uint32_t>(bpm)};
  }
  static constexpr TransportCommand reload_all() noexcept { return {TransportCommandKind::ReloadAll, 0, 0}; }
  static constexpr TransportCommand reload(ReloadScope s) noexcept { return {TransportCommandKind::Reload, s.bits, 0}; }

  // The payload read as a bar (SeekBar), or as a float beat or tempo.
  constexpr std::uint32_t bar() const noexcept { return payload; }
  constexpr float beat() const noexcept { return std::bit_cast<float>(payload); }
  constexpr float tempo() const noexcept { return std::bit_cast<float>(payload); }

  constexpr bool is_reload() const noexcept {
    return kind == TransportCommandKind::ReloadAll || kind == TransportCommandKind::Reload;
  }
  // The scope a reload runs with: 0xff for ReloadAll, the scope byte for
  // Reload, empty for every other kind.
  constexpr ReloadScope reload_scope() const noexcept {
    if (kind == TransportCommandKind::ReloadAll) return ReloadScope::kAll;
    if (kind == TransportCommandKind::Reload) return ReloadScope{scope};
    return ReloadScope{};
  }

  friend constexpr bool operator==(const TransportCommand&, const TransportCommand&) = default;
};

static_assert(sizeof(TransportCommand) == 8, "a transport command is an 8-byte value");

}  // namespace quorindel::audio
