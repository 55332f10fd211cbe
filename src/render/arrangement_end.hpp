#pragma once
// playlist_end_beat: the beat at which the arrangement ends. The offline
// renderer takes the length of a pass from it, an instrument bounce the
// length of its clip, and the arrangement view shows it.
//
//   Pattern clip  L = the pattern's total_beats (at least 1); a clip whose
//                 pattern is gone: max(1, the clip's length_beats). The clip
//                 ends at start + L, or start + 4 x L when it repeats.
//   Audio clip    L = its audible length (model::audible_length_beats at the
//                 given tempo, at least 0.25 beat); start + L, or start + 4 x L
//                 when it repeats.
//
// Worked numbers: an empty playlist ends at 0; a pattern of two 4/4 bars at
// beat 2 ends at 10 (34 when it repeats); a 2-second 48 kHz sample on a clip
// of length 10 at 120 BPM ends 4 beats after its start. Ends that are not a
// number are ignored.

#include <span>
#include <vector>

#include "model/pattern.hpp"
#include "model/playlist.hpp"
#include "model/sample.hpp"

namespace quorindel::render {

// How many pattern lengths the arrangement reserves for a repeating clip.
inline constexpr double kRepeatSpanLengths = 4.0;

// The beat at which one pattern clip's reserved span ends (see above).
double pattern_clip_end_beat(const model::PatternClip& clip, std::span<const model::Pattern> patterns) noexcept;

double playlist_end_beat(std::span<const model::PatternClip> clips, std::span<const model::Pattern> patterns,
                         std::span<const model::AudioPlaylistClip> audio_clips,
                         std::span<const model::Sample> library, float tempo_bpm);

}  // namespace quorindel::render
