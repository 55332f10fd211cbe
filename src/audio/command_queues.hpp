#pragma once
// The engine's two command queues: single-consumer rings of fixed room whose
// producer half sits behind a mutex.
//
//   AudioCommandQueue (1024 commands): producers are the UI thread and the
//     scheduler thread, sharing the producer half; the consumer half belongs
//     to the audio callback, which drains it before every buffer.
//   TransportCommandQueue (64 commands): the UI thread produces; the
//     scheduler thread consumes once per pass.
//
//   auto [producer, consumer] = AudioCommandQueue::create();    // start-up
//   producer.push_blocking(AudioCommand::SetMasterVolume{0.5f});  // UI: waits for the mutex
//   producer.try_push(AudioCommand::AllNotesOff{});             // scheduler: never waits
//   if (auto step = producer.try_lock()) {                      // scheduler: several under one hold
//     (*step)->push(AudioCommand::TransportSync{...});
//   }
//   consumer.drain([&](AudioCommand&& c) { apply(std::move(c)); });   // callback, in push order
//
// Rules: the UI waits for the producer mutex, the scheduler only tries it
// and drops its command when it is busy. A full ring refuses the command.
// Either way the command is destroyed on the producer's side (after the mutex
// is released) and nothing is reported or retried. The ring never allocates
// after creation and both halves are wait-free; the consumer takes no lock.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "audio/commands.hpp"
#include "audio/transport_command.hpp"
#include "core/guarded.hpp"
#include "core/spsc_ring.hpp"

namespace quorindel::audio {

// The producer half: reached only under the producer mutex (through
// SharedProducer), so exactly one thread pushes at a time.
template <class Command>
class ProducerHalf {
 public:
  explicit ProducerHalf(std::shared_ptr<core::SpscRing<Command>> ring) : ring_(std::move(ring)) {}

  // Moves the command in and returns true; when the ring is full returns
  // false and leaves the command with the caller, who destroys it.
  bool push(Command&& command) noexcept { return ring_->try_push(std::move(command)); }

  std::size_t capacity() const noexcept { return ring_->capacity(); }

 private:
  std::shared_ptr<core::SpscRing<Command>> ring_;
};

// The shared handle on the producer half and its mutex; copies share both.
template <class Command>
class SharedProducer {
 public:
  using Half = ProducerHalf<Command>;
  using Locked = typename core::Guarded<Half>::template Locked<Half>;

  explicit SharedProducer(std::shared_ptr<core::Guarded<Half>> shared) : shared_(std::move(shared)) {}

  // UI thread: waits for the mutex, pushes, releases. False when the ring
  // was full (the command is then destroyed here, after the release).
  bool push_blocking(Command command) {
    {
      auto half = shared_->lock();
      if (half->push(std::move(command))) return true;
    }
    return false;  // `command` dies here, outside the mutex
  }

  // Scheduler thread: tries the mutex once without waiting. False when it is
  // busy or the ring is full; the command is then destroyed here.
  bool try_push(Command command) {
    {
      auto half = shared_->try_lock();
      if (half && (*half)->push(std::move(command))) return true;
    }
    return false;
  }

  // For a step that pushes several commands under one hold: the locked half
  // (nothing when the mutex is busy), or the locked half after waiting.
  std::optional<Locked> try_lock() { return shared_->try_lock(); }
  Locked lock() { return shared_->lock(); }

 private:
  std::shared_ptr<core::Guarded<Half>> shared_;
};

// The consumer half; owned by the one consuming thread.
template <class Command>
class ConsumerHalf {
 public:
  explicit ConsumerHalf(std::shared_ptr<core::SpscRing<Command>> ring) : ring_(std::move(ring)) {}
  ConsumerHalf(ConsumerHalf&&) noexcept = default;
  ConsumerHalf& operator=(ConsumerHalf&&) noexcept = default;
  ConsumerHalf(const ConsumerHalf&) = delete;
  ConsumerHalf& operator=(const ConsumerHalf&) = delete;

  // The oldest command, or nothing when the ring is empty.
  std::optional<Command> pop() noexcept { return ring_->try_pop(); }

  // Hands every waiting command to apply(Command&&), oldest first, until the
  // ring is empty, and returns how many there were. One call takes at most
  // the ring's capacity, so producers that keep pushing cannot hold the
  // consumer in the loop; what they push meanwhile waits for the next call.
  template <class F>
  std::size_t drain(F&& apply) {
    std::size_t taken = 0;
    const std::size_t limit = ring_->capacity();
    while (taken < limit) {
      std::optional<Command> command = ring_->try_pop();
      if (!command) break;
      ++taken;
      apply(std::move(*command));
    }
    return taken;
  }

  bool empty() const noexcept { return ring_->empty(); }
  std::size_t capacity() const noexcept { return ring_->capacity(); }

 private:
  std::shared_ptr<core::SpscRing<Command>> ring_;
};

// A queue of fixed room: create() allocates the ring once and returns its two
// halves.
template <class Command, std::size_t Capacity>
struct CommandQueue {
  static constexpr std::size_t kCapacity = Capacity;
  using Producer = SharedProducer<Command>;
  using Consumer = ConsumerHalf<Command>;

  struct Halves {
    Producer producer;
    Consumer consumer;
  };

  static Halves create() {
    auto ring = std::make_shared<core::SpscRing<Command>>(Capacity);
    auto producer = std::make_shared<core::Guarded<ProducerHalf<Command>>>(std::in_place, ring);
    return Halves{Producer(std::move(producer)), Consumer(std::move(ring))};
  }
};

using AudioCommandQueue = CommandQueue<AudioCommand, 1024>;
using TransportCommandQueue = CommandQueue<TransportCommand, 64>;

using AudioCommandProducer = AudioCommandQueue::Producer;
using AudioCommandConsumer = AudioCommandQueue::Consumer;
using TransportCommandProducer = TransportCommandQueue::Producer;
using TransportCommandConsumer = TransportCommandQueue::Consumer;

}  // namespace quorindel::audio
