#pragma once
// The insert-effect interface: every processor in an effect chain — the
// built-in effects and the hosted plug-in adapters — is a stereo processor
// that takes one frame at a time.
//
//   dsp::EffectPtr fx = make_processor(kind, 48000, tuning);   // built elsewhere
//   StereoFrame out = fx->process({0.5f, -0.5f}, std::nullopt);
//   fx->process_block(frames, {});   // a whole block in place, no side-chain
//
// Contract for implementations:
//   - construction may allocate (rings, filter banks); `process` never
//     allocates, never waits on a lock the UI holds and does no I/O;
//   - `process_block` gives bit for bit the frames that `process` called once
//     per frame in order would give, and leaves the same state behind, so
//     the two forms may be mixed freely; it allocates nothing either;
//   - `process` runs on one thread at a time (the audio callback or an offline
//     render thread) and is called once per frame, in chain order;
//   - `name` returns a constant label ("Gain", "LP", "SC Ducker", "CLAP") whose
//     text outlives the object (a string literal);
//   - a processor is owned by exactly one chain (EffectPtr) and discarded with
//     it when the chain is rebuilt: no state carries over a rebuild.
// Plug-in adapters may let a failure propagate out of `process` and
// `process_block` (the latter leaving the failing frame and those after it
// as they were); the crash guard that wraps them catches it and bypasses the
// slot. Built-in processors do not throw.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace quorindel::dsp {

// One stereo sample pair, linear amplitude (1.0 = full scale).
struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;

  friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

class Effect {
 public:
  virtual ~Effect() = default;

  // Short display label; a constant text.
  virtual std::string_view name() const noexcept = 0;

  // Processes one frame and returns the output frame. `sidechain` is the
  // current frame of the slot's side-chain source, or nullopt when the slot
  // has no source or the source produced nothing this frame; processors that
  // do not use a side-chain ignore it.
  virtual StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) = 0;

  // Processes `frames` in place, first to last, exactly as process() called
  // once per frame would. `sidechain` is empty (every frame sees nullopt) or
  // holds the side-chain frame of each frame of `frames` (at least as many).
  // The built-in effects and the plug-in adapters run a block in tight
  // loops; this form calls process() per frame.
  virtual void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) {
    if (sidechain.empty()) {
      for (StereoFrame& f : frames) f = process(f, std::nullopt);
    } else {
      for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = process(frames[i], sidechain[i]);
    }
  }

 protected:
  Effect() = default;
  Effect(const Effect&) = default;
  Effect(Effect&&) = default;
  Effect& operator=(const Effect&) = default;
  Effect& operator=(Effect&&) = default;
};

// The one owner of a processor: a chain slot or an offline renderer's rack.
using EffectPtr = std::unique_ptr<Effect>;

}  // namespace quorindel::dsp
