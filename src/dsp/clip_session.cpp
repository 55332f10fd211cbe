#include "dsp/clip_session.hpp"

#include <utility>

namespace quorindel::dsp {

void ClipSession::load_mono(std::vector<float> samples, std::uint32_t sample_rate) {
  original_ = std::move(samples);
  sample_rate_ = sample_rate;
  edits_.clear();
  undo_.clear();
  redo_.clear();
  rendered_.clear();
  dirty_ = true;
}

void ClipSession::push_edit(ClipEdit edit) {
  undo_.push_back(edits_);
  redo_.clear();
  edits_.push_back(std::move(edit));
  dirty_ = true;
}

bool ClipSession::undo() {
  if (undo_.empty()) return false;
  redo_.push_back(std::move(edits_));
  edits_ = std::move(undo_.back());
  undo_.pop_back();
  dirty_ = true;
  return true;
}

bool ClipSession::redo() {
  if (redo_.empty()) return false;
  undo_.push_back(std::move(edits_));
  edits_ = std::move(redo_.back());
  redo_.pop_back();
  dirty_ = true;
  return true;
}

void ClipSession::apply_edit_destructive(ClipEdit edit) {
  push_edit(std::move(edit));
  refresh_render_cache();
  original_ = rendered_;
  edits_.clear();
  undo_.clear();
  redo_.clear();
  dirty_ = true;
}

void ClipSession::refresh_render_cache() {
  if (!dirty_) return;
  rendered_.assign(original_.begin(), original_.end());
  for (const ClipEdit& edit : edits_) apply_clip_edit(rendered_, edit, sample_rate_, scratch_);
  dirty_ = false;
}

const std::vector<float>& ClipSession::rendered() {
  refresh_render_cache();
  return rendered_;
}

std::size_t ClipSession::len_samples() {
  refresh_render_cache();
  return rendered_.size();
}

float ClipSession::duration_secs() {
  if (sample_rate_ == 0) return 0.0F;
  refresh_render_cache();
  return static_cast<float>(rendered_.size()) / static_cast<float>(sample_rate_);
}

model::Sample ClipSession::to_sample(std::string name) {
  refresh_render_cache();
  return model::Sample::from_mono(std::move(name), rendered_, sample_rate_);
}

}  // namespace quorindel::dsp
