#pragma once
// The insert-effect interface: every processor in an effect chain — the
// built-in effects and the hosted plug-in adapters — is a stereo processor
// that takes one frame at a time.
//
//   dsp::EffectPtr fx = make_processor(kind, 48000, tuning);   // built elsewhere
//   StereoFrame out = fx->process({0.5f, -0.5f}, std::nullopt);
//
// Contract for implementations:
//   - construction may allocate (rings, filter banks); `process` never
//     allocates, never waits on a lock the UI holds and does no I/O;
//   - `process` runs on one thread at a time (the audio callback or an offline
//     render thread) and is called once per frame, in chain order;
//   - `name` returns a constant label ("Gain", "LP", "SC Ducker", "CLAP") whose
//     text outlives the object (a string literal);
//   - a processor is owned by exactly one chain (EffectPtr) and discarded with
//     it when the chain is rebuilt: no state carries over a rebuild.
// Plug-in adapters may let a failure propagate out of `process`; the crash
// guard that wraps them catches it and bypasses the slot. Built-in processors
// do not throw.

#include <memory>
#include <optional>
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
