/*
 * Finds the beats that clips and markers can snap to, and the grid lines behind them. snap_beat
 * gathers candidates around a beat from the meter grid, the onsets of patterns on the lane and the
 * edges of clips, then picks the nearest. Onsets are prepared per pattern in RhythmOnsetTable and
 * laid over each clip by a helper that rhythm_grid_lines shares, so both see the same lines.
 * PlaylistClipIndex caches sorted edges and the clips of each lane; its update must run before its
 * queries, and the spans they return last until the next rebuild.
 */
#include "ui/editors/playlist_grid.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cmath>

#include "model/grid_lines.hpp"
#include "model/rhythm_tree.hpp"

namespace quorindel::ui::editors {

namespace {

// Slack that keeps a line lying exactly on a range bound from being lost to rounding.
constexpr double kRangeMargin = 1e-9;
constexpr double kOnsetMerge = 1e-5;
constexpr double kCandidateMerge = 1e-6;

// Drops every value within `gap` of the value kept before it (sorted input).
void merge_close(std::vector<double>& values, double gap) {
  // The early return matters: the final resize keeps at least one value.
  if (values.empty()) return;
  std::size_t kept = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    // Compares with the last value kept, not with the direct neighbour. With a gap of 0.5, the
    // values 0, 0.4, 0.8 become 0 and 0.8, so a dense run is thinned instead of collapsing into
    // one value.
    if (!(std::fabs(values[i] - values[kept]) <= gap)) values[++kept] = values[i];
  }
  values.resize(kept + 1);
}

// With 5 lanes, a clip on track 9 counts as lane 4. With a lane count of 0 the track index is
// taken as it is.
bool shown_on_lane(const model::PatternClip& clip, std::size_t lane, std::size_t lane_count) noexcept {
  const std::size_t shown = lane_count == 0 ? clip.track_index : std::min(clip.track_index, lane_count - 1);
  return shown == lane;
}

}  // namespace

// [SECTION] grid modes and snap settings ------------------------------------

std::string_view grid_mode_label(PlaylistGridMode mode) noexcept {
  switch (mode) {
    case PlaylistGridMode::Beat: return "1/1 (beats)";
    case PlaylistGridMode::Half: return "1/2";
    case PlaylistGridMode::Quarter: return "1/4";
    case PlaylistGridMode::Eighth: return "1/8";
    case PlaylistGridMode::Sixteenth: return "1/16";
    case PlaylistGridMode::ThirtySecond: return "1/32";
    case PlaylistGridMode::RhythmTree: return "Rhythm tree";
  }
  return "1/4";
}

// Steps per beat. 0 stands for the rhythm tree, which has no fixed step, so code that divides by
// the result must rule that mode out first. A value outside the enum falls back to 4.
std::uint32_t grid_mode_steps(PlaylistGridMode mode) noexcept {
  switch (mode) {
    case PlaylistGridMode::Beat: return 1;
    case PlaylistGridMode::Half: return 2;
    case PlaylistGridMode::Quarter: return 4;
    case PlaylistGridMode::Eighth: return 8;
    case PlaylistGridMode::Sixteenth: return 16;
    case PlaylistGridMode::ThirtySecond: return 32;
    case PlaylistGridMode::RhythmTree: return 0;
  }
  return 4;
}

// Inverse of grid_mode_steps: 8 gives Eighth, 0 gives RhythmTree, and a count without a mode, such
// as 3, gives Quarter.
PlaylistGridMode grid_mode_from_steps(std::uint32_t steps) noexcept {
  for (PlaylistGridMode mode : kPlaylistGridModes) {
    if (grid_mode_steps(mode) == steps) return mode;
  }
  return PlaylistGridMode::Quarter;
}

// The default covers 4 as well as every count that has no label of its own.
std::string_view lane_grid_label(std::uint32_t steps) noexcept {
  switch (steps) {
    case 0: return "Rhythm";
    case 1: return "1/1";
    case 2: return "1/2";
    case 8: return "1/8";
    case 16: return "1/16";
    case 32: return "1/32";
    default: return "1/4";
  }
}

// Either flag is enough to make snap_beat use the lane's grid in place of the global one.
bool lane_has_own_grid(const model::LaneTimeSignature& lane) noexcept { return lane.polymeter || lane.custom_grid; }

// [SECTION] rhythm onsets ---------------------------------------------------

RhythmOnsetTable::RhythmOnsetTable(std::span<const model::Pattern> patterns) {
  // Each entry ends up with at least one onset. Only the head rhythms of the first bar are read,
  // laid out over the full pattern length; a pattern without them gets the single onset 0.
  entries_.reserve(patterns.size());
  for (const model::Pattern& pattern : patterns) {
    Entry entry;
    entry.pattern_id = pattern.id;
    entry.length_beats = pattern.total_beats();
    if (!pattern.bars.empty() && !pattern.bars.front().head_rhythms.empty()) {
      for (const model::ColoredBeat& hit :
           model::generate_colored_positions_from_heads(pattern.bars.front().head_rhythms, entry.length_beats)) {
        entry.onsets.push_back(static_cast<double>(hit.beat));
      }
      // An onset below 1e-6 already counts as the start. Otherwise 0 is added, so that the start
      // of a clip is a rhythm line too.
      const bool has_zero = std::any_of(entry.onsets.begin(), entry.onsets.end(),
                                        [](double onset) { return onset < kCandidateMerge; });
      if (!has_zero) entry.onsets.push_back(0.0);
      // Sorting has to come after 0 is appended: merge_close needs sorted input, and
      // add_rhythm_lines stops at the first onset that is too late.
      std::stable_sort(entry.onsets.begin(), entry.onsets.end());
      merge_close(entry.onsets, kOnsetMerge);
    } else {
      entry.onsets.push_back(0.0);
    }
    entries_.push_back(std::move(entry));
  }
  // Sorted by id; of equal ids the first in list order is kept.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.pattern_id < b.pattern_id; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.pattern_id == b.pattern_id; }),
                 entries_.end());
}

// Binary search, relying on the id order set up by the constructor. The pointer refers into the
// table and is null for an unknown id.
const RhythmOnsetTable::Entry* RhythmOnsetTable::find(std::uint64_t pattern_id) const noexcept {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), pattern_id,
                             [](const Entry& entry, std::uint64_t id) { return entry.pattern_id < id; });
  return it != entries_.end() && it->pattern_id == pattern_id ? &*it : nullptr;
}

// [SECTION] grid lines ------------------------------------------------------

std::vector<double> subdivision_grid_lines(double from, double to, std::uint32_t steps_per_beat) {
  std::vector<double> lines;
  // A step count of 0 would divide by zero, and an infinite bound would leave the loop without a
  // usable range.
  if (steps_per_beat == 0 || !std::isfinite(from) || !std::isfinite(to)) return lines;
  const double step = 1.0 / static_cast<double>(steps_per_beat);
  // Steps are generated over a wider range than asked for and filtered afterwards. From 2 to 4
  // with 4 steps, the middle is 3 and the reach 6, so values run from 0 to 9 and the nine from 2
  // to 4 are kept.
  const double middle = from + (to - from) / 2.0;
  const double reach = (to - from) + 4.0;
  const double first = std::floor(std::fmax(middle - reach, 0.0) / step) * step;
  const double last = middle + reach + kRangeMargin;
  // Too many steps give no lines at all, not a shortened list.
  if ((last - first) / step > static_cast<double>(model::kMaxGridLines)) return lines;
  for (double value = first; value <= last; value += step) {
    if (value >= from - kRangeMargin && value <= to + kRangeMargin) lines.push_back(value);
  }
  return lines;
}

namespace {

// The onsets one pattern clip adds to [lo, hi] (see rhythm_grid_lines).
void add_rhythm_lines(std::vector<double>& lines, const model::PatternClip& clip, const RhythmOnsetTable& onsets,
                      double lo, double hi, double min_gap_beats) {
  const RhythmOnsetTable::Entry* entry = onsets.find(clip.pattern_id);
  if (entry == nullptr) return;
  const double s = clip.start_beat;
  const double c = clip.length_beats;
  if (!(c > 0.0)) return;
  // One pass ends with the clip or with the pattern, whichever is shorter.
  const double pass_end = std::fmin(c, static_cast<double>(entry->length_beats));
  if (!clip.repeat) {
    // Without repeat there is a single pass. A clip at 4 of 2 beats, with a 4-beat pattern and
    // onsets 0, 1.5 and 3, adds 4 and 5.5; 7 lies past the clip's end at 6.
    for (double onset : entry->onsets) {
      const double beat = s + onset;
      if (beat <= std::fmin(s + c, s + entry->length_beats) + kRangeMargin && beat >= lo && beat <= hi) {
        lines.push_back(beat);
      }
    }
    return;
  }
  // A repeating clip adds lines past its own end, one period per clip length, but none before its
  // start. If the period is shorter than the minimum gap, it adds nothing.
  if (hi <= s || c < min_gap_beats) return;
  // Periods before the window carry nothing visible: start at the first one
  // that can reach it (running sum from there, as from the clip start).
  double base = s;
  // For s = 0, c = 2, pass_end = 2 and lo = 9, floor(7 / 2) = 3 puts base at 6. That may be a
  // period too early, which costs little because each beat is still tested against lo.
  if (lo - pass_end > s) base = s + std::floor((lo - pass_end - s) / c) * c;
  const double periods = (hi - base) / c;
  if (periods > static_cast<double>(model::kMaxGridLines)) return;
  for (;;) {
    for (double onset : entry->onsets) {
      // Breaking out is correct only because the onsets are sorted.
      if (onset > pass_end + kRangeMargin) break;
      const double beat = base + onset;
      if (beat <= base + c + kRangeMargin && beat >= lo && beat <= hi) lines.push_back(beat);
    }
    // Stops once the next period would begin at or after hi. The earlier test for a positive c is
    // what lets base advance.
    if (!(hi > base + c)) break;
    base += c;
  }
}

}  // namespace

// Lines from all clips shown on the lane, in rising order. Both bounds are inclusive within the
// margin, and a bound that is not finite gives an empty list.
std::vector<double> rhythm_grid_lines(std::span<const model::PatternClip> clips, const RhythmOnsetTable& onsets,
                                      std::size_t lane, double from, double to, double min_gap_beats,
                                      std::size_t lane_count) {
  std::vector<double> lines;
  if (!std::isfinite(from) || !std::isfinite(to)) return lines;
  for (const model::PatternClip& clip : clips) {
    if (shown_on_lane(clip, lane, lane_count)) {
      add_rhythm_lines(lines, clip, onsets, from - kRangeMargin, to + kRangeMargin, min_gap_beats);
    }
  }
  std::stable_sort(lines.begin(), lines.end());
  // Clips overlap and their onsets can coincide, so merging happens across clips. With a minimum
  // gap of 0.25, lines at 1, 1.1 and 1.3 become 1 and 1.3.
  merge_close(lines, std::fmax(kOnsetMerge, min_gap_beats));
  return lines;
}

// [SECTION] clip index ------------------------------------------------------

namespace {

// Uses the same clamp as shown_on_lane, then limits the lane to 32 bits so that it fits one key
// word.
std::uint32_t shown_lane_word(std::size_t track_index, std::size_t lane_count) noexcept {
  const std::size_t shown = lane_count == 0 ? track_index : std::min(track_index, lane_count - 1);
  return static_cast<std::uint32_t>(std::min<std::size_t>(shown, UINT32_MAX));
}

}  // namespace

// Rebuilds only when something the index holds has changed. key_ stores three header words, then
// start, length and lane per pattern clip, then start and length per audio clip: two pattern clips
// and one audio clip need 3 + 6 + 2 = 11 words. Audio lanes are left out because edges are not
// sorted by lane. Anything new the index stores must also enter the key, or stale results survive.
void PlaylistClipIndex::update(const model::Playlist& playlist, std::size_t lane_count) {
  const std::size_t words = 3 + playlist.clips.size() * 3 + playlist.audio_clips.size() * 2;
  // The size is compared first, so the header words are read only when they exist.
  bool same = key_.size() == words && key_[0] == playlist.clips.size() && key_[1] == playlist.audio_clips.size() &&
              key_[2] == lane_count;
  if (same) {
    // Every word compared without branching: any differing bit shows in `diff`.
    std::uint32_t diff = 0;
    const std::uint32_t* key = key_.data() + 3;
    for (const model::PatternClip& clip : playlist.clips) {
      // Bits are compared instead of float values, so an unchanged NaN counts as equal and does
      // not force a rebuild on every call.
      diff |= (key[0] ^ std::bit_cast<std::uint32_t>(clip.start_beat)) |
              (key[1] ^ std::bit_cast<std::uint32_t>(clip.length_beats)) |
              (key[2] ^ shown_lane_word(clip.track_index, lane_count));
      key += 3;
    }
    for (const model::AudioPlaylistClip& clip : playlist.audio_clips) {
      diff |= (key[0] ^ std::bit_cast<std::uint32_t>(clip.start_beat)) |
              (key[1] ^ std::bit_cast<std::uint32_t>(clip.length_beats));
      key += 2;
    }
    if (diff == 0) return;
  }
  key_.clear();
  key_.reserve(words);
  key_.push_back(static_cast<std::uint32_t>(playlist.clips.size()));
  key_.push_back(static_cast<std::uint32_t>(playlist.audio_clips.size()));
  key_.push_back(static_cast<std::uint32_t>(lane_count));
  edges_.clear();
  // The lane lists are emptied but kept, so their memory is reused. A lane that no longer holds
  // clips yields an empty list.
  for (auto& lane : by_lane_) lane.clear();
  for (std::size_t i = 0; i < playlist.clips.size(); ++i) {
    const model::PatternClip& clip = playlist.clips[i];
    const std::uint32_t lane = shown_lane_word(clip.track_index, lane_count);
    // The words must be written in the order in which the comparison above reads them.
    key_.insert(key_.end(), {std::bit_cast<std::uint32_t>(clip.start_beat),
                             std::bit_cast<std::uint32_t>(clip.length_beats), lane});
    edges_.push_back({clip.start_beat, static_cast<std::uint32_t>(i), false});
    edges_.push_back({clip.start_beat + clip.length_beats, static_cast<std::uint32_t>(i), false});
    if (lane >= by_lane_.size()) by_lane_.resize(static_cast<std::size_t>(lane) + 1);
    by_lane_[lane].push_back(static_cast<std::uint32_t>(i));
  }
  for (std::size_t i = 0; i < playlist.audio_clips.size(); ++i) {
    const model::AudioPlaylistClip& clip = playlist.audio_clips[i];
    key_.insert(key_.end(), {std::bit_cast<std::uint32_t>(clip.start_beat),
                             std::bit_cast<std::uint32_t>(clip.length_beats)});
    edges_.push_back({clip.start_beat, static_cast<std::uint32_t>(i), true});
    edges_.push_back({clip.start_beat + clip.length_beats, static_cast<std::uint32_t>(i), true});
  }
  // NaN edges (never near any beat) go last.
  std::stable_sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) {
    // A plain < on NaN is no valid order for a sort. Putting NaN last also keeps the finite edges
    // in front searchable by lower_bound.
    if (std::isnan(a.beat) || std::isnan(b.beat)) return !std::isnan(a.beat) && std::isnan(b.beat);
    return a.beat < b.beat;
  });
}

// Both bounds are inclusive. The walk stops at the first edge past hi or at the first NaN, and the
// span is empty when nothing lies between.
std::span<const PlaylistClipIndex::Edge> PlaylistClipIndex::edges_between(double lo, double hi) const noexcept {
  auto first = std::lower_bound(edges_.begin(), edges_.end(), lo, [](const Edge& e, double v) { return e.beat < v; });
  auto last = first;
  while (last != edges_.end() && last->beat <= hi) ++last;
  return {first, last};
}

// Indices into playlist.clips, in list order. A lane beyond the highest one used so far gives an
// empty span.
std::span<const std::uint32_t> PlaylistClipIndex::pattern_clips_on(std::size_t lane) const noexcept {
  if (lane >= by_lane_.size()) return {};
  return by_lane_[lane];
}

// [SECTION] snapping --------------------------------------------------------

namespace {

void add_lines(std::vector<double>& out, const std::vector<model::GridLine>& lines) {
  for (const model::GridLine& line : lines) out.push_back(line.beat);
}

void add_running_steps(std::vector<double>& out, double lo, double hi, std::uint32_t steps) {
  // The first value is the step at or below lo: for lo = 1.1 and 4 steps it is 1.0. Values below
  // the window do no harm, since snap_beat filters its candidates. steps must not be 0.
  const double step = 1.0 / static_cast<double>(steps);
  for (double value = std::floor(lo / step) * step; value <= hi + kRangeMargin; value += step) out.push_back(value);
}

}  // namespace

// Returns a beat that is not negative. An excluded clip loses only its edges as candidates; the
// onsets of an excluded pattern clip still take part.
double snap_beat(double beat, std::size_t lane, const SnapContext& context, const SnapSettings& settings,
                 std::optional<std::size_t> excluded_audio_clip, std::optional<std::size_t> excluded_pattern_clip) {
  // The answer when nothing snaps: the beat itself, with negative values and NaN turned into 0.
  const double kept = std::isnan(beat) ? 0.0 : std::fmax(beat, 0.0);
  if (!settings.snap || !std::isfinite(beat)) return kept;
  const model::Playlist& playlist = context.playlist;
  const double lo = std::fmax(beat - kSnapWindowBeats, 0.0);
  const double hi = beat + kSnapWindowBeats;
  if (hi < 0.0) return kept;
  // A lane without an entry in lane_time_sigs follows the global grid.
  const model::LaneTimeSignature* lane_sig =
      lane < playlist.lane_time_sigs.size() ? &playlist.lane_time_sigs[lane] : nullptr;
  const bool own_grid = lane_sig != nullptr && lane_has_own_grid(*lane_sig);

  std::vector<double> candidates;
  candidates.reserve(64);
  PlaylistClipIndex* index = context.clip_index;
  // Updating on every call keeps the index right while a drag changes clips between calls; for an
  // unchanged playlist it ends after the key comparison.
  if (index != nullptr) index->update(playlist, context.lane_count);
  auto rhythm = [&] {
    // Both paths must give the same lines; the index just avoids visiting clips on other lanes.
    // The gap of 0 means that no onset is thinned out for display.
    if (index == nullptr) {
      const auto lines = rhythm_grid_lines(playlist.clips, context.onsets, lane, lo, hi, 0.0, context.lane_count);
      candidates.insert(candidates.end(), lines.begin(), lines.end());
      return;
    }
    // The lane's clips only; sorted and merged as rhythm_grid_lines does.
    std::vector<double> lines;
    for (std::uint32_t i : index->pattern_clips_on(lane)) {
      add_rhythm_lines(lines, playlist.clips[i], context.onsets, lo - kRangeMargin, hi + kRangeMargin, 0.0);
    }
    std::sort(lines.begin(), lines.end());
    merge_close(lines, kOnsetMerge);
    candidates.insert(candidates.end(), lines.begin(), lines.end());
  };

  // With the grid hidden, its lines do not attract; rhythm snap and clip edges are decided
  // separately below.
  if (settings.show_grid) {
    if (!own_grid) {
      add_lines(candidates, model::global_grid_lines(playlist.time_sig_markers, lo, hi));
      if (settings.grid_mode != PlaylistGridMode::RhythmTree) {
        add_running_steps(candidates, lo, hi, grid_mode_steps(settings.grid_mode));
        const std::uint32_t beats_per_bar = model::signature_at(playlist.time_sig_markers, beat).beats_per_bar;
        const double bar = std::fmax(static_cast<double>(beats_per_bar), 1.0);
        // Adds the beats of the bar around the asked one: in 4-beat bars, beat 9.5 gives start 8
        // and the candidates 8 to 12. The fmax above avoids dividing by zero for an empty bar.
        const double start = std::floor(beat / bar) * bar;
        for (std::uint32_t i = 0; i <= beats_per_bar; ++i) candidates.push_back(start + i);
      } else {
        rhythm();
      }
    } else {
      // A lane with a custom grid but no polymeter keeps the global signature in force at this
      // beat.
      const model::TimeSignature meter =
          lane_sig->polymeter ? lane_sig->signature : model::signature_at(playlist.time_sig_markers, beat);
      if (lane_sig->grid_steps_per_beat != 0) {
        add_lines(candidates, model::lane_subdivision_grid_lines(meter, lane_sig->grid_steps_per_beat,
                                                                 beat - kSnapWindowBeats, beat + kSnapWindowBeats, 0.0));
      } else {
        rhythm();
      }
      if (lane_sig->polymeter) {
        const double bar = std::fmax(static_cast<double>(lane_sig->signature.beats_per_bar), 1.0);
        const double top = std::fmax(hi, lo) + kRangeMargin;
        // Bar lines of the lane's own meter, counted from beat 0. With 3-beat bars and lo = 7, k
        // starts at 2, the line at 6 is dropped and 9 is the next. Multiplying k by the bar avoids
        // the error of a running sum.
        for (double k = std::floor(lo / bar);; k += 1.0) {
          const double line = k * bar;
          if (line > top) break;
          if (line >= lo - kRangeMargin) candidates.push_back(line);
        }
      }
    }
  }
  // True when the grid in use is itself the rhythm grid, so rhythm snap does not gather the same
  // onsets twice.
  const bool rhythm_grid = own_grid ? lane_sig->grid_steps_per_beat == 0
                                    : settings.grid_mode == PlaylistGridMode::RhythmTree;
  if (settings.rhythm_snap && !rhythm_grid) rhythm();

  if (settings.snap_clip_edges && index != nullptr) {
    for (const PlaylistClipIndex::Edge& edge : index->edges_between(beat - kSnapWindowBeats - kRangeMargin,
                                                                    beat + kSnapWindowBeats + kRangeMargin)) {
      // Clip numbers of the two kinds overlap, so the audio flag decides which exclusion applies.
      // An empty exclusion matches no edge.
      if (edge.audio ? excluded_audio_clip == edge.clip : excluded_pattern_clip == edge.clip) continue;
      candidates.push_back(edge.beat);
    }
  } else if (settings.snap_clip_edges) {
    // Only edges within reach are kept (sums in 32-bit, as stored).
    auto edge = [&](float value) {
      if (std::fabs(static_cast<double>(value) - beat) <= kSnapWindowBeats + kRangeMargin) candidates.push_back(value);
    };
    for (std::size_t i = 0; i < playlist.clips.size(); ++i) {
      if (excluded_pattern_clip == i) continue;
      const model::PatternClip& clip = playlist.clips[i];
      edge(clip.start_beat);
      edge(clip.start_beat + clip.length_beats);
    }
    for (std::size_t i = 0; i < playlist.audio_clips.size(); ++i) {
      if (excluded_audio_clip == i) continue;
      const model::AudioPlaylistClip& clip = playlist.audio_clips[i];
      edge(clip.start_beat);
      edge(clip.start_beat + clip.length_beats);
    }
  }
  // Beat 0 is offered whatever the settings; the filter below drops it when it is too far away.
  candidates.push_back(0.0);

  // Only candidates within the window compete. Sorted and merged within
  // 1e-6 (the lower of a close pair kept), the strictly nearest wins, so of
  // two equally near candidates the lower one.
  std::erase_if(candidates, [&](double c) { return !(std::fabs(c - beat) <= kSnapWindowBeats + kRangeMargin); });
  std::sort(candidates.begin(), candidates.end());
  merge_close(candidates, kCandidateMerge);
  bool found = false;
  double best = 0.0;
  // For beat 2.1 with candidates 2.0 and 2.25, the distances are 0.1 and 0.15, so 2.0 wins.
  for (double candidate : candidates) {
    if (!found || std::fabs(candidate - beat) < std::fabs(best - beat)) {
      best = candidate;
      found = true;
    }
  }
  // An empty window leaves the beat unsnapped instead of pulling it to a distant line.
  if (!found) return kept;
  return std::isnan(best) ? 0.0 : std::fmax(best, 0.0);
}

}  // namespace quorindel::ui::editors
