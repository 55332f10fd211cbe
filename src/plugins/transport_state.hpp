#pragma once
// PluginTransportState: the transport that hosted plug-ins see — position,
// tempo, meter numerator and play state. The scheduler thread publishes it
// once per pass; plug-in adapters read it when they process a block. Every
// field is its own atomic; there is no lock, so a reader may see the four
// published values from different passes.
//
//   auto t = PluginTransportState::create(48000);
//   t->publish(120.0f, 96000, true, 3);
//   clap::EventTransport e = t->clap_transport();
//   // beats 4, bar 1: e.song_pos_beats == 4 << 31, e.bar_start == 3 << 31,
//   // e.song_pos_seconds == 2 << 31, e.flags == 27, e.tsig_num == 3
//
// The plug-in rate is apart from the position rate: the rate the running
// stream has, which the plug-in builders activate with (create() starts it
// at the position rate; the audio thread sets the stream's once it opened):
//
//   auto live = PluginTransportState::create(48000);   // positions at 48 kHz
//   live->set_plugin_sample_rate(44100);              // a 44.1 kHz device
//   // plug-ins built for it now run at 44100; positions still count at 48000
//
// vst3_transport_dirty() is the one read-modify-write: it reports each tempo
// or play-state change to exactly one caller (the mixer, once per block).

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "plugins/clap/events.hpp"

namespace quorindel::plugins {

class PluginTransportState {
 public:
  // A new shared state: position 0, the given rate, 120 BPM, 4 beats per bar,
  // stopped; last-sent tempo bits 0 and last-sent playing false. The rate is
  // the one the published positions count at (the live transport clock's
  // 48000, a render's own rate), not necessarily a plug-in's.
  static std::shared_ptr<PluginTransportState> create(std::uint32_t sample_rate);

  explicit PluginTransportState(std::uint32_t sample_rate) noexcept
      : sample_rate_(sample_rate), plugin_sample_rate_(sample_rate) {}
  PluginTransportState(const PluginTransportState&) = delete;
  PluginTransportState& operator=(const PluginTransportState&) = delete;

  // Stores the four values (scheduler thread, end of every pass); beats per
  // bar is stored as max(1, beats_per_bar).
  void publish(float bpm, std::uint64_t position_samples, bool playing, std::uint32_t beats_per_bar) noexcept;

  double bpm() const noexcept { return static_cast<double>(bpm_.load(std::memory_order_relaxed)); }
  bool is_playing() const noexcept { return playing_.load(std::memory_order_relaxed); }
  std::uint64_t position_samples() const noexcept { return position_.load(std::memory_order_relaxed); }
  std::uint32_t sample_rate() const noexcept { return sample_rate_.load(std::memory_order_relaxed); }
  std::uint32_t beats_per_bar() const noexcept { return beats_per_bar_.load(std::memory_order_relaxed); }

  // The rate plug-ins are activated with, in Hz: the running stream's.
  std::uint32_t plugin_sample_rate() const noexcept { return plugin_sample_rate_.load(std::memory_order_acquire); }
  // Audio thread, once its stream runs (0 is ignored). The scheduler notices
  // a change and has every plug-in built again at the new rate.
  void set_plugin_sample_rate(std::uint32_t rate) noexcept {
    if (rate != 0) plugin_sample_rate_.store(rate, std::memory_order_release);
  }

  // The CLAP transport event of the current values (64-bit arithmetic):
  // beats = position / (rate / (bpm / 60)), 0 when bpm <= 0; numerator =
  // beats per bar (1 when 0) truncated to 16 bits; bar = floor(beats / num);
  // flags 11 (tempo, beats timeline, time signature) + 16 when playing; song
  // positions in beats and seconds (beats x 60 / max(bpm, 1)) and the bar
  // start (bar x num) in 2^31 fixed point, rounded half away from zero and
  // saturated (NaN gives 0); tempo = bpm; loop fields and tempo increment 0;
  // denominator 4.
  clap::EventTransport clap_transport() const noexcept;

  // (tempo changed, playing changed) since the last call: exchanges the
  // last-sent tempo bits with the current tempo's bits and the last-sent
  // playing flag with the current flag, reporting whether each differed.
  std::pair<bool, bool> vst3_transport_dirty() noexcept;

 private:
  std::atomic<std::uint64_t> position_{0};
  std::atomic<std::uint32_t> sample_rate_;
  std::atomic<std::uint32_t> plugin_sample_rate_;
  std::atomic<float> bpm_{120.0f};
  std::atomic<std::uint32_t> beats_per_bar_{4};
  std::atomic<bool> playing_{false};
  std::atomic<std::uint32_t> last_sent_tempo_bits_{0};
  std::atomic<bool> last_sent_playing_{false};
};

using SharedPluginTransportState = std::shared_ptr<PluginTransportState>;

}  // namespace quorindel::plugins
