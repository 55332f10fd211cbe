/*
 * Turns lanes of points into numbers at a given beat and applies them to volumes and effect
 * parameters. value_at picks one of two readers, a binary search for ordered points or a single
 * pass for the rest, and both interpolate and clamp through the same helpers. Pattern automation
 * scales a base volume or the first enabled effect; playlist lookups scan the bindings for a
 * matching target, then evaluate that lane. The JSON half builds each new value completely before
 * assigning it, so a read that throws leaves the destination unchanged.
 */
#include "model/automation.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/json_record.hpp"
#include "core/numeric.hpp"
#include "model/detail/record_json.hpp"

// [SECTION] evaluation
// [SECTION] pattern automation
// [SECTION] playlist lookups
// [SECTION] JSON

namespace quorindel::model {

namespace {

// Smallest divisor used between two points. Beats 0 and 5e-7 with values 0 and 1 are divided by
// 1e-6, so the ramp climbs only to about 0.5 before the second point.
constexpr float kMinSpan = 1e-6f;

float clamp_unit(float v) noexcept { return core::clamp_finite(v, 0.0f, 1.0f); }

// Clamps the result, not the end values: values 0 and 2 at beats 0 and 4 read 0.5 at beat 1 and
// stay at 1.0 from beat 2 on.
float interpolate(const AutomationPoint& a, const AutomationPoint& b, float t) noexcept {
  const float span = core::nan_max(b.beat - a.beat, kMinSpan);
  return clamp_unit(a.value + (b.value - a.value) * (t - a.beat) / span);
}

// True when every beat is a number and the beats never decrease. Counts the
// pairs out of order rather than stopping early, which the compiler turns
// into a vector loop: the common sorted case costs about a tenth of a
// nanosecond per point.
bool sorted_by_beat(const std::vector<AutomationPoint>& points) noexcept {
  // Needs at least one point, because p[0] is read unconditionally; value_at returns early for an
  // empty lane.
  const AutomationPoint* p = points.data();
  const std::size_t n = points.size();
  // A single NaN point forms no pair, so the loop below would miss it.
  std::size_t out_of_order = std::isnan(p[0].beat) ? 1 : 0;
  // The negated >= also counts a pair with NaN on either side, which a plain < would let through.
  for (std::size_t i = 1; i < n; ++i) out_of_order += !(p[i].beat >= p[i - 1].beat) ? 1 : 0;
  return out_of_order == 0;
}

// Points already in ascending order: endpoints, then a binary search for the
// first point at or after t, whose predecessor lies before t.
float value_sorted(const std::vector<AutomationPoint>& p, float t) noexcept {
  // Tested before the back, so the first point wins when t equals both the first and the last
  // beat.
  if (t <= p.front().beat) return clamp_unit(p.front().value);
  if (t >= p.back().beat) return clamp_unit(p.back().value);
  // Here front.beat < t < back.beat, so there are at least two points and both ends can stay out
  // of the search. Beats 0, 2, 4 with t = 3: only beat 2 is examined, the search returns end() -
  // 1, the point at 4, and the pair is (2, 4).
  const auto b = std::lower_bound(p.begin() + 1, p.end() - 1, t,
                                  [](const AutomationPoint& q, float x) { return q.beat < x; });
  return interpolate(*(b - 1), *b, t);
}

// Points in any order, read as their stable ascending order (NaN beats last)
// without building it: the first point is the smallest beat stored earliest,
// the last the largest stored latest (a NaN beat when there is one); the pair
// around t is the largest beat below t (stored latest) and the smallest beat
// at or above t (stored earliest).
float value_unsorted(const std::vector<AutomationPoint>& p, float t) noexcept {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t first = kNone, last = kNone, below = kNone, above = kNone;
  float first_beat = 0.0f, last_beat = 0.0f, below_beat = 0.0f, above_beat = 0.0f;
  bool has_nan = false;
  // Stored beats 4, 0, 2 with t = 3 give first = 1, last = 0, below = 2 and above = 0, the same
  // pair a sorted list would give.
  for (std::size_t i = 0; i < p.size(); ++i) {
    const float x = p[i].beat;
    if (std::isnan(x)) {
      has_nan = true;
      continue;
    }
    if (first == kNone || x < first_beat) {
      first = i;
      first_beat = x;
    }
    if (last == kNone || x >= last_beat) {
      last = i;
      last_beat = x;
    }
    if (x < t) {
      if (below == kNone || x >= below_beat) {
        below = i;
        below_beat = x;
      }
    } else if (above == kNone || x < above_beat) {
      above = i;
      above_beat = x;
    }
  }
  if (first == kNone) return 1.0f;  // every beat is NaN: nothing compares
  if (t <= first_beat) return clamp_unit(p[first].value);
  // A NaN point counts as last, so the largest number is then not the end of the lane. Beats 0, 4,
  // NaN: t = 4 still reads the point at 4 through interpolation, while t = 5 finds nothing above
  // and reads 1.0.
  if (!has_nan && t >= last_beat) return clamp_unit(p[last].value);
  if (below == kNone || above == kNone) return 1.0f;  // t beyond the numbers, before a NaN beat
  return interpolate(p[below], p[above], t);
}

}  // namespace

// [SECTION] evaluation --------------------------------------------------------

float AutomationLane::value_at(float t) const noexcept {
  // Must come first: both sorted_by_beat and value_sorted read the first point without checking.
  if (points.empty()) return 1.0f;
  // A NaN t would also pass both endpoint tests in value_sorted, and with one point its search
  // range would run backwards.
  if (std::isnan(t)) return 1.0f;  // compares with no beat
  return sorted_by_beat(points) ? value_sorted(points, t) : value_unsorted(points, t);
}

// [SECTION] pattern automation ------------------------------------------------

float PatternAutomation::apply_volume(float base, float t) const noexcept {
  // value_at would read 1.0 here anyway; returning early is what spares base the clamp.
  if (volume.points.empty()) return base;
  return core::clamp_finite(base * volume.value_at(t), 0.0f, 2.0f);
}

EffectChain PatternAutomation::automate_effects(const EffectChain& chain, float t) const {
  EffectChain out = chain;
  automate_effects_in_place(out, t);
  return out;
}

// Scales whatever the chain holds now, so repeated calls compound: gain 1.0 at v = 0.25 becomes
// 0.5, then 0.25. Refill a reused buffer from the unautomated chain before each call.
void PatternAutomation::automate_effects_in_place(EffectChain& chain, float t) const noexcept {
  if (fx_param.points.empty()) return;
  const float v = clamp_unit(fx_param.value_at(t));
  // Disabled slots are passed over. If the first enabled slot is a SidechainDucker nothing
  // changes, even when later slots could be driven.
  const auto slot = std::find_if(chain.begin(), chain.end(), [](const EffectModel& m) { return m.enabled; });
  if (slot == chain.end()) return;

  using core::clamp_finite;
  auto scale_mix = [v](float& mix) { mix = clamp_finite(mix * v, 0.0f, 1.0f); };
  std::visit(
      [&](auto& p) {
        using K = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<K, EffectKind::Gain>) {
          // Lane value 0.5 leaves the gain as it is, and 1.0 doubles it.
          p.gain = clamp_finite(p.gain * (2.0f * v), 0.0f, 4.0f);
        } else if constexpr (std::is_same_v<K, EffectKind::LowPass>) {
          // Lane value 1.0 is neutral here. The floor matters for low cutoffs: 60 at v = 0 gives
          // 15, raised to 20.
          p.cutoff = clamp_finite(p.cutoff * (0.25f + 0.75f * v), 20.0f, 20000.0f);
        } else if constexpr (std::is_same_v<K, EffectKind::Delay> || std::is_same_v<K, EffectKind::Distortion> ||
                             std::is_same_v<K, EffectKind::Reverb> || std::is_same_v<K, EffectKind::Chorus>) {
          scale_mix(p.mix);
        } else if constexpr (std::is_same_v<K, EffectKind::Eq3>) {
          // Neutral at 0.5. A negative gain grows more negative as v rises: -10 at v = 1 gives
          // -15, limited to -12.
          p.mid_gain = clamp_finite(p.mid_gain * (v + 0.5f), -12.0f, 12.0f);
        } else if constexpr (std::is_same_v<K, EffectKind::Compressor>) {
          p.makeup = clamp_finite(p.makeup * (v + 0.5f), 0.5f, 4.0f);
        } else if constexpr (std::is_same_v<K, EffectKind::Autotune>) {
          p.amount = clamp_finite(p.amount * v, 0.0f, 100.0f);
        } else {
          // A kind added without its own branch fails to compile here instead of silently being
          // left alone.
          static_assert(std::is_same_v<K, EffectKind::SidechainDucker>, "every kind needs a rule");
        }
      },
      static_cast<EffectKindVariant&>(slot->kind));
}

// [SECTION] playlist lookups --------------------------------------------------

namespace {

bool is_master(const AutomationTarget& t) noexcept { return std::holds_alternative<AutomationTarget::MasterVolume>(t); }

bool is_volume_of(const AutomationTarget& t, std::size_t id) noexcept {
  const auto* v = std::get_if<AutomationTarget::InstrumentVolume>(&t);
  return v != nullptr && v->instrument_id == id;
}

// Returns a pointer into lanes, valid only while that vector is not changed, or nullptr when no
// target matches.
template <class Pred>
const AutomationLaneBinding* first_binding(const std::vector<AutomationLaneBinding>& lanes, Pred pred) noexcept {
  for (const AutomationLaneBinding& b : lanes) {
    if (pred(b.target)) return &b;
  }
  return nullptr;
}

}  // namespace

bool PlaylistAutomation::has_master_lane() const noexcept { return first_binding(lanes, is_master) != nullptr; }

float PlaylistAutomation::master_volume_at(float t, float base) const noexcept {
  const AutomationLaneBinding* b = first_binding(lanes, is_master);
  if (b == nullptr) return base;
  // A bound lane without points reads 1.0 but base is still clamped: 3.0 becomes 2.0, whereas with
  // no binding it stays 3.0.
  return core::clamp_finite(base * b->lane.value_at(t), 0.0f, 2.0f);
}

float PlaylistAutomation::instrument_volume_at(std::size_t instrument_id, float t, float base) const noexcept {
  const AutomationLaneBinding* b =
      first_binding(lanes, [instrument_id](const AutomationTarget& x) { return is_volume_of(x, instrument_id); });
  if (b == nullptr) return base;
  return core::clamp_finite(base * b->lane.value_at(t), 0.0f, 2.0f);
}

// Gives the lane value itself, with no base to scale. The empty optional separates "no lane" from
// a bound lane that reads 1.0.
std::optional<float> PlaylistAutomation::plugin_param_at(std::size_t instrument_id, std::size_t slot_index,
                                                         std::uint32_t param_id, float t) const noexcept {
  // Initialized in member order; instrument and slot share a type, so swapping them would still
  // compile.
  const AutomationTarget::PluginParam wanted{instrument_id, slot_index, param_id};
  const AutomationLaneBinding* b = first_binding(lanes, [&wanted](const AutomationTarget& x) {
    const auto* p = std::get_if<AutomationTarget::PluginParam>(&x);
    return p != nullptr && *p == wanted;
  });
  if (b == nullptr) return std::nullopt;
  return b->lane.value_at(t);
}

// Matches a plug-in parameter in whichever slot; a master lane does not count, and a binding whose
// lane is empty does.
bool PlaylistAutomation::affects_instrument(std::size_t instrument_id) const noexcept {
  return first_binding(lanes, [instrument_id](const AutomationTarget& x) {
           const auto* p = std::get_if<AutomationTarget::PluginParam>(&x);
           return is_volume_of(x, instrument_id) || (p != nullptr && p->instrument_id == instrument_id);
         }) != nullptr;
}

// [SECTION] JSON ----------------------------------------------------------------

using core::Json;
using core::RecordReader;
using core::RecordWriter;

Json to_json_value(const AutomationPoint& point) { return detail::write_record(point); }

void from_json_value(const Json& value, AutomationPoint& point) {
  point = detail::read_record<AutomationPoint>(value, "AutomationPoint");  // a failed read leaves it as it was
}

Json to_json_value(const AutomationLane& lane) { return detail::write_record(lane); }

// Replaces the whole point list. Beat order is not checked here, since value_at copes with points
// out of order.
void from_json_value(const Json& value, AutomationLane& lane) {
  lane = detail::read_record<AutomationLane>(value, "AutomationLane");
}

Json to_json_value(const PatternAutomation& automation) { return detail::write_record(automation); }

void from_json_value(const Json& value, PatternAutomation& automation) {
  automation = detail::read_record<PatternAutomation>(value, "PatternAutomation");
}

namespace {

// Used only for the unknown-variant error. The writer and reader spell the names out themselves,
// so a new target must be added in all three places.
constexpr std::array<std::string_view, 3> kTargetNames{"instrument_volume", "master_volume", "plugin_param"};

// Must run before the payload is dereferenced, because a tag may arrive without one.
void require_payload_object(const core::TaggedValue& t) {
  if (t.payload == nullptr) {
    throw core::JsonError("invalid type: unit variant, expected struct variant AutomationTarget::" + t.name);
  }
  if (!t.payload->is_object()) {
    core::throw_invalid_type(*t.payload, "struct variant AutomationTarget::" + t.name);
  }
}

}  // namespace

Json to_json_value(const AutomationTarget& target) {
  return std::visit(
      [](const auto& x) -> Json {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, AutomationTarget::MasterVolume>) {
          return core::write_tagged("master_volume");
        } else if constexpr (std::is_same_v<X, AutomationTarget::InstrumentVolume>) {
          return core::write_tagged("instrument_volume", RecordWriter().field("instrument_id", x.instrument_id).take());
        } else {
          // The last branch takes whatever type remains, so a fourth target needs its own branch
          // above.
          return core::write_tagged("plugin_param", RecordWriter()
                                                        .field("instrument_id", x.instrument_id)
                                                        .field("slot_index", x.slot_index)
                                                        .field("param_id", x.param_id)
                                                        .take());
        }
      },
      static_cast<const AutomationTargetVariant&>(target));
}

void from_json_value(const Json& value, AutomationTarget& target) {
  const core::TaggedValue t = core::read_tagged(value, "AutomationTarget");
  if (t.name == "master_volume") {
    // An explicit null payload is accepted like a missing one.
    if (t.payload != nullptr && !t.payload->is_null()) core::throw_invalid_type(*t.payload, "unit variant");
    target = AutomationTarget::MasterVolume{};
  } else if (t.name == "instrument_volume") {
    require_payload_object(t);
    static constexpr std::array<std::string_view, 1> kFields{"instrument_id"};
    RecordReader r(*t.payload, "instrument_volume", kFields);
    target = AutomationTarget::InstrumentVolume{r.required<std::size_t>("instrument_id")};
  } else if (t.name == "plugin_param") {
    require_payload_object(t);
    static constexpr std::array<std::string_view, 3> kFields{"instrument_id", "slot_index", "param_id"};
    RecordReader r(*t.payload, "plugin_param", kFields);
    // Braces evaluate left to right, so when several of these reads would fail, the first in this
    // order throws.
    target = AutomationTarget::PluginParam{r.required<std::size_t>("instrument_id"),
                                           r.required<std::size_t>("slot_index"),
                                           r.required<std::uint32_t>("param_id")};
  } else {
    core::throw_unknown_variant(t.name, kTargetNames);
  }
}

Json to_json_value(const AutomationLaneBinding& binding) { return detail::write_record(binding); }

void from_json_value(const Json& value, AutomationLaneBinding& binding) {
  binding = detail::read_record<AutomationLaneBinding>(value, "AutomationLaneBinding");
}

Json to_json_value(const PlaylistAutomation& automation) { return detail::write_record(automation); }

// List order decides which binding a lookup uses, so reordering lanes can change playback when two
// share a target.
void from_json_value(const Json& value, PlaylistAutomation& automation) {
  automation = detail::read_record<PlaylistAutomation>(value, "PlaylistAutomation");
}

}  // namespace quorindel::model
