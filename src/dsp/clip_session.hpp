#pragma once
// ClipSession: the audio editor's working copy of one mono clip — the
// original samples, a stack of non-destructive edits applied first to last,
// undo and redo of that stack, and a cached render of the result.
//
//   ClipSession s;                                   // empty, 48000 Hz, dirty
//   s.load_mono({1, 1, 1, 1, 1}, 48000);
//   s.push_edit(ClipEdit::FadeIn{4});
//   s.rendered();                                    // {0, 0.25, 0.5, 0.75, 1}
//   s.undo();                                        // true: back to no edits
//   s.redo();                                        // true: the fade again
//
// Rendering is lazy: every change marks the cache dirty, and every reader of
// the result refreshes first. A refresh starts from whichever of the last two
// renders was made from a leading part of the current stack, and applies only
// the edits after it: pushing an edit onto a rendered stack renders that one
// edit, and Undo straight after it (or Redo after an Undo) just swaps the two
// renders back. Only a stack that shares no rendered start (after a load, or
// a jump across several undos) is rendered from the original, which with a
// pitch correction in it takes seconds per minute of audio (offline_pitch.hpp).
// Renders are shared and never changed once made, so a library sample or a
// waveform pyramid may hold one without copying (rendered_data()).
//
// A session belongs to the UI thread; it takes no locks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/clip_edit.hpp"
#include "model/sample.hpp"

namespace quorindel::dsp {

class ClipSession {
 public:
  // No samples, no edits, 48000 Hz, dirty.
  ClipSession() = default;

  // `samples` become the original at `sample_rate`; the edit stack, undo and
  // redo are cleared and the render cache is emptied and marked dirty.
  void load_mono(std::vector<float> samples, std::uint32_t sample_rate);

  // Saves the current stack for undo, clears redo and appends `edit`.
  void push_edit(ClipEdit edit);

  // Steps the edit stack back (false and no change when there is nothing to
  // undo); the stack left behind becomes redoable.
  bool undo();
  // The mirror of undo: false when there is nothing to redo.
  bool redo();

  // Pushes `edit`, renders, and makes the render the new original with no
  // edits and empty undo and redo: it cannot be undone through the session.
  void apply_edit_destructive(ClipEdit edit);

  // Renders the original through every edit when dirty; otherwise returns at once.
  void refresh_render_cache();

  // The rendered samples (refreshed first). Valid until the next change.
  const std::vector<float>& rendered();
  // The same render as a shared, immutable buffer (refreshed first); it
  // stays valid, unchanged, for as long as the caller holds it.
  std::shared_ptr<const std::vector<float>> rendered_data();
  // Length of the render in samples (refreshed first).
  std::size_t len_samples();
  // Length of the render in seconds (refreshed first); 0 for sample rate 0,
  // without rendering. 96000 samples at 48000 Hz give 2.0.
  float duration_secs();

  // A new library sample named `name` holding a copy of the render.
  model::Sample to_sample(std::string name);

  // Plain reads of the state; none of them renders.
  const std::vector<float>& original() const noexcept { return original_; }
  const std::vector<ClipEdit>& edits() const noexcept { return edits_; }
  // Earlier stacks, most recent last.
  const std::vector<std::vector<ClipEdit>>& undo_stack() const noexcept { return undo_; }
  // Undone stacks, most recent last.
  const std::vector<std::vector<ClipEdit>>& redo_stack() const noexcept { return redo_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  bool dirty() const noexcept { return dirty_; }

 private:
  void forget_renders();

  std::vector<float> original_;
  std::vector<ClipEdit> edits_;
  std::vector<std::vector<ClipEdit>> undo_;
  std::vector<std::vector<ClipEdit>> redo_;
  using Render = std::shared_ptr<const std::vector<float>>;
  // The newest render and the stack it was made from, and the render before
  // it (the one Undo goes back to) with its stack. Null when there is none.
  Render render_;
  std::vector<ClipEdit> render_edits_;
  Render other_;
  std::vector<ClipEdit> other_edits_;
  std::uint32_t sample_rate_ = 48000;
  bool dirty_ = true;
  // Second buffer for resampling edits, kept between refreshes.
  std::vector<float> scratch_;
};

}  // namespace quorindel::dsp
