// [SECTION] visitors
// [SECTION] shapes
// [SECTION] items and the document
// [SECTION] entry points
#include "project/project_numbers.hpp"

#include <array>
#include <cmath>
#include <concepts>
#include <optional>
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
//
// Records with a field table (model/record_fields.hpp) are walked through it:
// every float member against the default record's value, and every member
// that holds floats (optional, list, record, tuning, effect chain, rhythm
// tree) walked in turn.

template <class T>
concept HasFieldTable = requires { model::RecordFieldTable<T>::fields; };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsFloatArray : std::false_type {};
template <std::floating_point F, std::size_t N>
struct IsFloatArray<std::array<F, N>> : std::true_type {};

template <class R, class V>
  requires HasFieldTable<std::remove_const_t<R>>
void each_number(R& record, V& v);

// The numbers inside a member that is not itself a number.
template <class M, class V>
void walk_numbers(M& member, V& v) {
  using T = std::remove_const_t<M>;
  if constexpr (std::is_same_v<T, model::Tuning> || std::is_same_v<T, model::EffectChain> ||
                std::is_same_v<T, model::RhythmNode> || HasFieldTable<T>) {
    each_number(member, v);
  } else if constexpr (IsOptional<T>::value) {
    if (member) walk_numbers(*member, v);
  } else if constexpr (IsVector<T>::value) {
    for (auto& element : member) walk_numbers(element, v);
  }
  // Anything else holds no floats that the files store.
}

template <class M, class D, class V>
void each_member_number(M& member, const D& fallback, V& v) {
  using T = std::remove_const_t<M>;
  if constexpr (std::floating_point<T>) {
    v(member, fallback);
  } else if constexpr (IsFloatArray<T>::value) {
    for (std::size_t i = 0; i < member.size(); ++i) v(member[i], fallback[i]);
  } else {
    walk_numbers(member, v);
  }
}

// The record a field's default value is read from.
template <class T>
const T& default_record() {
  static const T defaults{};
  return defaults;
}

template <class R, class V>
  requires HasFieldTable<std::remove_const_t<R>>
void each_number(R& record, V& v) {
  using T = std::remove_const_t<R>;
  model::for_each_record_field<T>(
      [&](const auto& field) { each_member_number(field.of(record), field.of(default_record<T>()), v); });
}

template <class R, class V>
  requires RecordOf<R, model::Playlist>
void each_number(R& playlist, V& v) {
  v(playlist.start_beat, 0.0f);  // model::Playlist's default
  walk_numbers(playlist.clips, v);
  walk_numbers(playlist.audio_clips, v);
  walk_numbers(playlist.automation, v);
  const model::TimeSigMarker dm;
  for (auto& marker : playlist.time_sig_markers) v(marker.beat, dm.beat);
}

template <class R, class V>
  requires RecordOf<R, model::SequencerState>
void each_number(R& doc, V& v) {
  v(doc.bpm, model::kDefaultBpm);
  v(doc.master_volume, model::kDefaultMasterVolume);
  each_number(doc.tuning, v);
  walk_numbers(doc.patterns, v);
  each_number(doc.playlist, v);
  walk_numbers(doc.instruments, v);
  each_number(doc.master_effects, v);
  for (auto& chain : doc.send_effects) each_number(chain, v);
  walk_numbers(doc.buses, v);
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
