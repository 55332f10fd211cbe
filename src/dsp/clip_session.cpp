#include "dsp/clip_session.hpp"

#include <algorithm>
#include <utility>

namespace quorindel::dsp {

void ClipSession::load_mono(std::vector<float> samples, std::uint32_t sample_rate) {
  original_ = std::move(samples);
  sample_rate_ = sample_rate;
  edits_.clear();
  undo_.clear();
  redo_.clear();
  forget_renders();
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
  original_ = *render_;
  edits_.clear();
  undo_.clear();
  redo_.clear();
  // The render stays: it is the new original with no edits.
  render_edits_.clear();
  other_.reset();
  other_edits_.clear();
  dirty_ = true;
}

void ClipSession::forget_renders() {
  render_.reset();
  render_edits_.clear();
  other_.reset();
  other_edits_.clear();
}

namespace {

// True when `head` is a leading part of `stack` (equal included).
bool starts_with(const std::vector<ClipEdit>& stack, const std::vector<ClipEdit>& head) {
  return head.size() <= stack.size() && std::equal(head.begin(), head.end(), stack.begin());
}

}  // namespace

void ClipSession::refresh_render_cache() {
  if (!dirty_) return;
  // The render of the current stack may be the one kept from before.
  if (other_ && other_edits_ == edits_) {
    std::swap(render_, other_);
    std::swap(render_edits_, other_edits_);
    dirty_ = false;
    return;
  }
  if (render_ && render_edits_ == edits_) {
    dirty_ = false;
    return;
  }
  // Start from the longer rendered start of the stack, else the original.
  const bool from_render = render_ && starts_with(edits_, render_edits_);
  const bool from_other = other_ && starts_with(edits_, other_edits_);
  Render base;
  std::vector<ClipEdit> base_edits;
  if (from_render && (!from_other || render_edits_.size() >= other_edits_.size())) {
    base = render_;
    base_edits = render_edits_;
  } else if (from_other) {
    base = other_;
    base_edits = other_edits_;
  }
  auto next = std::make_shared<std::vector<float>>();
  if (base) {
    next->assign(base->begin(), base->end());
  } else {
    next->assign(original_.begin(), original_.end());
  }
  for (std::size_t i = base_edits.size(); i < edits_.size(); ++i) {
    apply_clip_edit(*next, edits_[i], sample_rate_, scratch_);
  }
  // Kept beside the new render: the one it was made from (what Undo goes
  // back to), else the render it replaces.
  if (base) {
    other_ = std::move(base);
    other_edits_ = std::move(base_edits);
  } else if (render_) {
    other_ = std::move(render_);
    other_edits_ = std::move(render_edits_);
  }
  render_ = std::move(next);
  render_edits_ = edits_;
  dirty_ = false;
}

const std::vector<float>& ClipSession::rendered() {
  refresh_render_cache();
  return *render_;
}

std::shared_ptr<const std::vector<float>> ClipSession::rendered_data() {
  refresh_render_cache();
  return render_;
}

std::size_t ClipSession::len_samples() {
  refresh_render_cache();
  return render_->size();
}

float ClipSession::duration_secs() {
  if (sample_rate_ == 0) return 0.0F;
  refresh_render_cache();
  return static_cast<float>(render_->size()) / static_cast<float>(sample_rate_);
}

model::Sample ClipSession::to_sample(std::string name) {
  refresh_render_cache();
  return model::Sample::from_mono(std::move(name), *render_, sample_rate_);
}

}  // namespace quorindel::dsp
