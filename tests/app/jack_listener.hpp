// A JACK stereo input that keeps the peak of what reaches it while armed.
// To the program's audio layer it is an output device: the X checks write
// its name into the program's audio settings and listen.
#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "support/jack_client.hpp"

namespace quorindel::app_test {

class Listener {
 public:
  static constexpr std::size_t kRecordRoom = 48000 * 30;

  explicit Listener(const std::string& name) : name_(name), recording_(kRecordRoom, 0.0f), input_(name) {
    input_.start(&Listener::process, this);
  }

  bool open() const { return input_.client() != nullptr; }
  const std::string& name() const { return name_; }
  // True when a port of another client feeds ours.
  bool connected() const { return open() && jack_port_connected(input_.port(0)) > 0; }
  void arm() { armed_.store(true); }
  void disarm() { armed_.store(false); }
  // Forgets what was heard and listens from now on.
  void reset() {
    peak_.store(0.0f);
    frames_.store(0);
    armed_.store(true);
  }
  float peak() const { return peak_.load(); }
  std::size_t frames() const { return frames_.load(); }
  // The peak heard over `span`, from a fresh start.
  float listen(std::chrono::milliseconds span) {
    reset();
    std::this_thread::sleep_for(span);
    return peak();
  }

  // Keeps the first kRecordRoom frames heard from now on (the left port),
  // for reading where sounds start.
  void record() {
    armed_.store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a running callback ends
    recorded_.store(0);
    cycles_.store(0);
    peak_.store(0.0f);
    frames_.store(0);
    armed_.store(true);
  }
  // What record() kept so far (call once the listener is disarmed).
  std::vector<float> recorded() const {
    return {recording_.begin(), recording_.begin() + static_cast<std::ptrdiff_t>(recorded_.load())};
  }
  // When a kept frame was heard, in microseconds of JACK's clock: the start
  // of its cycle's callback plus its place in the cycle at `rate`.
  double heard_at_us(std::size_t frame, double rate) const {
    const std::size_t count = cycles_.load();
    std::size_t i = 0;
    while (i + 1 < count && cycle_first_frame_[i + 1] <= frame) ++i;
    if (count == 0) return 0.0;
    return static_cast<double>(cycle_time_us_[i]) +
           static_cast<double>(frame - cycle_first_frame_[i]) * 1e6 / rate;
  }

 private:
  static int process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<Listener*>(arg);
    if (!self->armed_.load()) return 0;
    float peak = self->peak_.load();
    for (std::size_t port = 0; port < 2; ++port) {
      const float* data = self->input_.samples(port, n);
      for (jack_nframes_t i = 0; i < n; ++i) peak = std::fmax(peak, std::fabs(data[i]));
    }
    self->peak_.store(peak);
    self->frames_.fetch_add(n);
    const std::size_t kept = self->recorded_.load();
    const std::size_t take = std::min<std::size_t>(n, self->recording_.size() - kept);
    const std::size_t cycle = self->cycles_.load();
    if (take > 0 && cycle < self->cycle_time_us_.size()) {
      self->cycle_time_us_[cycle] = jack_get_time();
      self->cycle_first_frame_[cycle] = kept;
      self->cycles_.store(cycle + 1);
    }
    if (take > 0) {
      const float* left = self->input_.samples(0, n);
      std::copy(left, left + take, self->recording_.begin() + static_cast<std::ptrdiff_t>(kept));
      self->recorded_.store(kept + take);
    }
    return 0;
  }

  std::string name_;
  std::atomic<bool> armed_{false};
  std::atomic<float> peak_{0.0f};
  std::atomic<std::size_t> frames_{0};
  std::vector<float> recording_;  // kRecordRoom frames, taken at construction
  std::atomic<std::size_t> recorded_{0};
  // Per cycle while recording: when its callback ran and its first kept frame.
  std::vector<jack_time_t> cycle_time_us_ = std::vector<jack_time_t>(kRecordRoom / 16);
  std::vector<std::size_t> cycle_first_frame_ = std::vector<std::size_t>(kRecordRoom / 16);
  std::atomic<std::size_t> cycles_{0};
  testing::JackStereoInput input_;   // last: closed first, before what its callback writes
};

}  // namespace quorindel::app_test
