// [SECTION] visitors
// [SECTION] shapes
// [SECTION] items and the document
// [SECTION] entry points
#include "project/project_numbers.hpp"

#include <array>
#include <cmath>
#include <concepts>
#include <type_traits>
#include <variant>
#include <vector>

namespace quorindel::project {

namespace {

// [SECTION] visitors ------------------------------------------------------------
//
// Every walker below is written once for both constness: `R` is the record
// type, possibly const, and `v(field, default)` sees each float field.

template <class R, class T>
concept RecordOf = std::same_as<std::remove_const_t<R>, T>;

struct FindNonFinite {
  bool found = false;
  template <std::floating_point F>
  void operator()(const F& value, F /*fallback*/) noexcept {
    if (!std::isfinite(value)) found = true;
  }
};

struct ReplaceNonFinite {
  template <std::floating_point F>
  void operator()(F& value, F fallback) noexcept {
    if (!std::isfinite(value)) value = fallback;
  }
};

// Keeps the constness of `R` on another type.
template <class R, class T>
using Like = std::conditional_t<std::is_const_v<R>, const T, T>;

// [SECTION] shapes ----------------------------------------------------------------

template <class R, class V>
  requires RecordOf<R, model::Tuning>
void each_number(R& tuning, V& v) {
  auto* custom = std::get_if<model::Tuning::Custom>(&tuning.kind);
  if (custom == nullptr) return;
  const model::Tuning::Custom d;
  v(custom->period, d.period);
  for (auto& ratio : custom->ratios) v(ratio, 1.0f);
}

template <class R, class V>
  requires RecordOf<R, model::AutomationLane>
void each_number(R& lane, V& v) {
  const model::AutomationPoint d;
  for (auto& p : lane.points) {
    v(p.beat, d.beat);
    v(p.value, d.value);
  }
}

// Iterative: trees may be deeper than the stack would like.
template <class R, class V>
  requires RecordOf<R, model::RhythmNode>
void each_number(R& root, V& v) {
  const model::RhythmNode d;
  std::vector<R*> stack{&root};
  while (!stack.empty()) {
    R* node = stack.back();
    stack.pop_back();
    v(node->volume, d.volume);
    v(node->pan, d.pan);
    for (auto& child : node->children) stack.push_back(&child);
  }
}

template <class P, class V>
void each_effect_param(P& params, V& v) {
  using T = std::remove_const_t<P>;
  const T d{};
  model::for_each_effect_param<T>([&](const auto& param) {
    using M = std::remove_cvref_t<decltype(d.*param.member)>;
    if constexpr (std::floating_point<M>) v(params.*param.member, d.*param.member);
  });
}

template <class R, class V>
  requires RecordOf<R, model::EffectChain>
void each_number(R& chain, V& v) {
  for (auto& slot : chain) {
    std::visit([&](auto& params) { each_effect_param(params, v); },
               static_cast<Like<R, model::EffectKindVariant>&>(slot.kind));
  }
}

// [SECTION] items and the document ----------------------------------------------

template <class R, class V>
  requires RecordOf<R, model::PatternBar>
void each_number(R& bar, V& v) {
  const model::SequencedNote d;
  for (auto& note : bar.notes) {
    v(note.start_beat, d.start_beat);
    v(note.start_offset_ticks, d.start_offset_ticks);
    v(note.duration, d.duration);
    v(note.volume, d.volume);
    v(note.pan, d.pan);
  }
  for (auto& head : bar.head_rhythms) each_number(head, v);
  if (bar.tuning) each_number(*bar.tuning, v);
}

template <class R, class V>
  requires RecordOf<R, model::Pattern>
void each_number(R& pattern, V& v) {
  v(pattern.free_length_beats, 16.0f);  // model::Pattern's default
  if (pattern.tuning) each_number(*pattern.tuning, v);
  each_number(pattern.automation.volume, v);
  each_number(pattern.automation.fx_param, v);
  for (auto& bar : pattern.bars) each_number(bar, v);
}

// A member of a record with a field table: floats and arrays of floats
// against the default record's value, tunings and effect chains walked.
template <class M, class D, class V>
void each_member_number(M& member, const D& fallback, V& v) {
  using T = std::remove_const_t<M>;
  if constexpr (std::floating_point<T>) {
    v(member, fallback);
  } else if constexpr (std::is_same_v<T, std::array<float, model::kSendCount>>) {
    for (std::size_t i = 0; i < member.size(); ++i) v(member[i], fallback[i]);
  } else if constexpr (std::is_same_v<T, model::Tuning> || std::is_same_v<T, model::EffectChain>) {
    each_number(member, v);
  }
}

// Instruments and buses: every number their field table lists.
template <class R, class V>
  requires(RecordOf<R, model::Instrument> || RecordOf<R, model::Bus>)
void each_number(R& record, V& v) {
  using T = std::remove_const_t<R>;
  static const T defaults{};
  model::for_each_record_field<T>(
      [&](const auto& field) { each_member_number(record.*field.member, defaults.*field.member, v); });
}

template <class R, class V>
  requires RecordOf<R, model::Playlist>
void each_number(R& playlist, V& v) {
  v(playlist.start_beat, 0.0f);  // model::Playlist's default
  const model::PatternClip dc;
  for (auto& clip : playlist.clips) {
    v(clip.start_beat, dc.start_beat);
    v(clip.length_beats, dc.length_beats);
  }
  const model::AudioPlaylistClip da;
  for (auto& clip : playlist.audio_clips) {
    v(clip.start_beat, da.start_beat);
    v(clip.length_beats, da.length_beats);
    v(clip.volume, da.volume);
    v(clip.trim_offset_beats, da.trim_offset_beats);
    v(clip.fade_in_beats, da.fade_in_beats);
    v(clip.fade_out_beats, da.fade_out_beats);
    each_number(clip.volume_envelope, v);
  }
  for (auto& binding : playlist.automation.lanes) each_number(binding.lane, v);
  const model::TimeSigMarker dm;
  for (auto& marker : playlist.time_sig_markers) v(marker.beat, dm.beat);
}

template <class R, class V>
  requires RecordOf<R, model::SequencerState>
void each_number(R& doc, V& v) {
  v(doc.bpm, model::kDefaultBpm);
  v(doc.master_volume, model::kDefaultMasterVolume);
  each_number(doc.tuning, v);
  for (auto& pattern : doc.patterns) each_number(pattern, v);
  each_number(doc.playlist, v);
  for (auto& instrument : doc.instruments) each_number(instrument, v);
  each_number(doc.master_effects, v);
  for (auto& chain : doc.send_effects) each_number(chain, v);
  for (auto& bus : doc.buses) each_number(bus, v);
}

}  // namespace

// [SECTION] entry points ----------------------------------------------------------

bool has_non_finite_numbers(const model::SequencerState& doc) {
  FindNonFinite finder;
  each_number(doc, finder);
  return finder.found;
}

void replace_non_finite_numbers(model::SequencerState& doc) {
  ReplaceNonFinite replacer;
  each_number(doc, replacer);
}

}  // namespace quorindel::project
