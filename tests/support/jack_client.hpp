#pragma once
// JACK clients of the tests that play against a real JACK server (the dummy
// driver that scripts/test starts): opening a client without starting a
// server, skipping when none answers (failing instead when
// QUORINDEL_REQUIRE_JACK is set), a client with two input ports that any
// listener of the tests builds on, and a two-channel capture client that
// records what reaches its input ports.
//
//   testing::JackCapture capture("qlive-" + std::to_string(::getpid()));
//   QUORINDEL_SKIP_WITHOUT_JACK(capture.client());
//   // name capture.name() as the output device, then:
//   capture.arm();  ...  capture.disarm();
//   const std::vector<float>& left = capture.left();   // capture.frames() of them
//
// Include only where the JACK client library is linked (QUORINDEL_HAVE_JACK).

#include <jack/jack.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorindel::testing {

// Whether a missing server fails the test rather than skipping it.
inline bool jack_required() {
  const char* v = std::getenv("QUORINDEL_REQUIRE_JACK");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// A client of the running server, never starting one; nullptr when none answers.
inline jack_client_t* open_jack_client(const std::string& name) {
  jack_status_t status{};
  return jack_client_open(name.c_str(), JackNoStartServer, &status);
}

#define QUORINDEL_SKIP_WITHOUT_JACK(client)                                                     \
  do {                                                                                          \
    if ((client) == nullptr) {                                                                  \
      if (::quorindel::testing::jack_required()) {                                              \
        FAIL() << "QUORINDEL_REQUIRE_JACK is set but no JACK server answers";                   \
      }                                                                                         \
      GTEST_SKIP() << "No JACK server reachable (scripts/test starts one)";                     \
    }                                                                                           \
  } while (0)

// A client of the running server with two input ports, "in_1" and "in_2":
// to RtAudio an output device with two channels, named as the client. The
// ports are registered on construction (no client when no server answers);
// the cycles reach the owner's callback from start() on. Closing it stops
// the callback, so an owner declares it after everything its callback
// touches.
class JackStereoInput {
 public:
  explicit JackStereoInput(const std::string& name) : client_(open_jack_client(name)) {
    if (client_ == nullptr) return;
    ports_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  }
  ~JackStereoInput() {
    if (client_ != nullptr) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  JackStereoInput(const JackStereoInput&) = delete;
  JackStereoInput& operator=(const JackStereoInput&) = delete;

  // Runs process(frames, arg) every cycle from now on, and xrun(arg) for
  // every cycle reported late when given.
  void start(JackProcessCallback process, void* arg, JackXRunCallback xrun = nullptr) {
    if (client_ == nullptr) return;
    jack_set_process_callback(client_, process, arg);
    if (xrun != nullptr) jack_set_xrun_callback(client_, xrun, arg);
    jack_activate(client_);
  }
  jack_client_t* client() const { return client_; }
  jack_port_t* port(std::size_t index) const { return ports_[index]; }
  // The samples port `index` (0 or 1) receives in the running cycle of
  // `frames` frames; from the process callback only.
  const float* samples(std::size_t index, jack_nframes_t frames) const {
    return static_cast<const float*>(jack_port_get_buffer(ports_[index], frames));
  }

 private:
  jack_client_t* client_;
  jack_port_t* ports_[2]{};
};

// Runs `attempt` (a fresh run that plays and returns whether the server kept
// time, JackCapture::kept_time) again while the server drops cycles, at most
// three times in all: with a cycle dropped the capture and the program's
// output part ways and no frame comparison between them means anything.
// False when every run dropped cycles: the caller skips with kBusyServer.
template <class Attempt>
bool played_in_time(Attempt attempt) {
  for (int i = 0; i < 3; ++i) {
    if (attempt()) return true;
  }
  return false;
}

inline constexpr const char* kBusyServer = "The JACK server dropped cycles in every run: the machine is too busy";

// A stereo input that records what reaches it while armed, up to
// `room_frames`.
class JackCapture {
 public:
  explicit JackCapture(const std::string& name, std::size_t room_frames = 48000 * 12)
      : name_(name), room_(room_frames), input_(name) {
    if (input_.client() == nullptr) return;
    left_.resize(room_);
    right_.resize(room_);
    input_.start(&JackCapture::process, this, &JackCapture::xrun);
  }

  jack_client_t* client() const { return input_.client(); }
  const std::string& name() const { return name_; }
  std::uint32_t server_rate() const { return jack_get_sample_rate(input_.client()); }
  std::uint32_t server_buffer() const { return jack_get_buffer_size(input_.client()); }

  // Starts recording from the next cycle, after what an earlier run recorded.
  void arm() {
    xruns_.store(0);
    armed_.store(true);
  }
  void disarm() { armed_.store(false); }
  // Forgets what was recorded (call while disarmed).
  void clear() { frames_.store(0); }
  // Whether every cycle since arm() ran every client: no cycle reported late
  // (an xrun). A server too busy for its dummy driver runs some clients late
  // or not at all in a cycle while the others record, and no frame
  // comparison between them means anything then. (A server whose cycles
  // merely come late keeps its clients together: the program's transport
  // follows the device's clock.)
  bool kept_time() const { return xruns_.load() == 0; }
  std::size_t frames() const { return frames_.load(); }
  // Valid once disarmed; frames() of them were recorded.
  const std::vector<float>& left() const { return left_; }
  const std::vector<float>& right() const { return right_; }

 private:
  static int xrun(void* arg) {
    static_cast<JackCapture*>(arg)->xruns_.fetch_add(1);
    return 0;
  }
  static int process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<JackCapture*>(arg);
    if (!self->armed_.load()) return 0;
    const float* l = self->input_.samples(0, n);
    const float* r = self->input_.samples(1, n);
    std::size_t at = self->frames_.load();
    for (jack_nframes_t i = 0; i < n && at < self->room_; ++i, ++at) {
      self->left_[at] = l[i];
      self->right_[at] = r[i];
    }
    self->frames_.store(at);
    return 0;
  }

  std::string name_;
  std::size_t room_;
  std::vector<float> left_;
  std::vector<float> right_;
  std::atomic<bool> armed_{false};
  std::atomic<std::size_t> frames_{0};
  std::atomic<int> xruns_{0};
  JackStereoInput input_;   // last: closed first, before what its callback writes
};

}  // namespace quorindel::testing
