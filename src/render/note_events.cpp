/*
 * Turns the playlist's pattern clips into a frame-ordered list of note starts and plug-in note
 * releases, and plays such events on a mixer. The constructor prepares a plan per clip and a
 * shared plan per pattern in use. produce_until then moves a window forward: it gathers the starts
 * inside, sorts them and merges in the releases that are due, keeping later ones for the next
 * call. The plans point at notes in the document, so it must outlive the stream and keep its notes
 * in place. Dispatch works from the event alone, without the document.
 */
#include "render/note_events.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "audio/note_timing.hpp"
#include "core/numeric.hpp"
#include "render/arrangement_end.hpp"

namespace quorindel::render {

// [SECTION] clip plans

// One note of a pattern, where it sits in the pattern.
struct NoteRef {
  double local = 0.0;          // beats from the pattern start
  double duration = 0.0;       // max(duration, 0)
  std::uint32_t bar = 0;
  // Breaks ties between notes of one loop that start on the same frame.
  std::uint32_t order = 0;     // position in bar-then-note order
  const model::SequencedNote* note = nullptr;
};

// What every clip of one pattern shares: its playable notes by local beat
// (ties in bar-then-note order), the tuning of each bar and the instrument.
struct NoteEventStream::PatternPlan {
  bool built = false;
  double end = 0.0;  // the end of the last bar
  std::vector<NoteRef> notes;
  std::vector<model::Tuning> bar_tunings;
  std::optional<std::uint64_t> instrument_id;
  std::optional<model::SampleId> instrument_sample_id;
  model::MicrotonalMidiSettings midi;
  bool plugin_instrument = false;
  bool mpe = false;
};

// A pattern clip prepared for event production.
struct NoteEventStream::ClipPlan {
  const PatternPlan* pattern = nullptr;  // none: the clip plays nothing
  std::size_t note_count = 0;  // notes inside the played length (a prefix of the pattern's)
  double start = 0.0;          // arrangement beat of the clip start
  double period = 0.0;         // > 0: distance between loop starts; 0: plays once
  double limit = 0.0;          // beats of the pattern one loop (or the one pass) plays
  double span_end = 0.0;       // no loop starts at or after this beat
};

// A note start found in the current window, before sorting. Its clip and loop numbers serve both
// the sort order and the release time.
struct NoteEventStream::StartCandidate {
  std::uint64_t frame = 0;
  std::size_t clip = 0;
  std::uint64_t loop = 0;
  const NoteRef* ref = nullptr;
};

// Rounds to the nearest frame: at 24000 samples per beat, beat 1.5 is frame 36000.
std::uint64_t beat_to_frame(double beat, double samples_per_beat) noexcept {
  return core::sat_cast<std::uint64_t>(std::round(beat * samples_per_beat));
}

NoteEventStream::NoteEventStream(const model::SequencerState& doc, double samples_per_beat,
                                 std::uint64_t total_frames)
    : doc_(doc), samples_per_beat_(samples_per_beat), total_frames_(total_frames) {
  const double frame_beats = samples_per_beat > 0.0 ? 1.0 / samples_per_beat : 0.0;
  // Sized once before the loop, because the clip plans keep pointers to these entries and a later
  // resize would leave them dangling.
  patterns_.resize(doc.patterns.size());
  clips_.reserve(doc.playlist.clips.size());
  for (const auto& clip : doc.playlist.clips) {
    ClipPlan plan;
    const model::Pattern* pattern = doc.pattern_by_id(clip.pattern_id);
    const double start = static_cast<double>(clip.start_beat);
    // A clip without a pattern or with a non-finite start keeps an empty plan. It is still added,
    // so plan positions match playlist positions.
    if (pattern != nullptr && std::isfinite(start)) {
      PatternPlan& shared = patterns_[static_cast<std::size_t>(pattern - doc.patterns.data())];
      if (!shared.built) build_pattern_plan(*pattern, shared);
      plan.pattern = &shared;
      plan.start = start;
      plan.limit = audio::clip_play_limit_beats(clip, *pattern);
      if (clip.repeat && clip.length_beats > 0.0f) {
        // Loops are at least one frame apart, so a tiny clip length cannot put a huge number of
        // loops into one window.
        plan.period = std::fmax(static_cast<double>(clip.length_beats), frame_beats);
        plan.span_end = pattern_clip_end_beat(clip, doc.patterns);
      } else {
        plan.span_end = start + plan.limit;
      }
      const double limit = plan.limit;
      // Notes are sorted by local beat, so the playable ones form a prefix. With a limit of 4,
      // notes at 0, 2 and 4 give a count of 2: a note right at the limit is left out.
      plan.note_count = static_cast<std::size_t>(
          std::lower_bound(shared.notes.begin(), shared.notes.end(), limit,
                           [](const NoteRef& r, double v) { return r.local < v; }) -
          shared.notes.begin());
    }
    clips_.push_back(plan);
  }
}

void NoteEventStream::build_pattern_plan(const model::Pattern& pattern, PatternPlan& plan) const {
  plan.built = true;
  const model::Instrument* inst = pattern.instrument_id ? doc_.instrument_by_id(*pattern.instrument_id) : nullptr;
  plan.instrument_id = pattern.instrument_id;
  // When the instrument is missing, its id is kept but the plan stays without an instrument sample
  // and is not treated as a plug-in.
  if (inst != nullptr) {
    plan.instrument_sample_id = inst->sample_id;
    plan.midi = inst->midi_settings();
    plan.plugin_instrument = inst->plugin_instrument.has_value();
    plan.mpe = plan.plugin_instrument && inst->microtonal_midi_mode == model::MicrotonalMidiMode::Mpe;
  }
  plan.bar_tunings.reserve(pattern.bars.size());
  double bar_start = 0.0;
  std::uint32_t order = 0;
  for (std::size_t b = 0; b < pattern.bars.size(); ++b) {
    const auto& bar = pattern.bars[b];
    plan.bar_tunings.push_back(model::effective_tuning_for_bar(doc_, pattern, b));
    const double bar_length = static_cast<double>(bar.time_signature.beats_per_bar);
    for (const auto& note : bar.notes) {
      const double in_bar = note.start_in_bar_beats();
      const std::uint32_t this_order = order++;
      // Written as a negation so that NaN is rejected too. The skipped note has used up its order
      // number, which does no harm because only the relative order counts.
      if (!(in_bar >= 0.0 && in_bar < bar_length)) continue;  // outside its bar: never reached
      plan.notes.push_back({bar_start + in_bar, note.duration_beats(), static_cast<std::uint32_t>(b), this_order, &note});
    }
    // After a bar of 4 beats, a note at 1.5 in the next bar has the local beat 5.5.
    bar_start += bar_length;
  }
  plan.end = bar_start;
  std::stable_sort(plan.notes.begin(), plan.notes.end(),
                   [](const NoteRef& a, const NoteRef& b) { return a.local < b.local; });
}

// Defined here because the plan types are complete only in this source file.
NoteEventStream::~NoteEventStream() = default;

// [SECTION] production

void NoteEventStream::collect_starts(std::uint64_t from, std::uint64_t to,
                                     std::vector<StartCandidate>& out) const {
  // Without a positive tempo scale there are no frames to map to, and the divisions below need
  // one.
  if (samples_per_beat_ <= 0.0) return;
  // Beats whose frame can fall in [from, to), widened by a frame each side.
  const double margin = 1.0 / samples_per_beat_;
  // The first window is open downwards, so notes on beats before 0 are still considered; the frame
  // test below decides about them.
  const double lo = from == 0 ? -std::numeric_limits<double>::infinity()
                              : static_cast<double>(from) / samples_per_beat_ - margin;
  const double hi = static_cast<double>(to) / samples_per_beat_ + margin;
  for (std::size_t c = 0; c < clips_.size(); ++c) {
    const ClipPlan& plan = clips_[c];
    // A count of 0 also covers clips without a pattern, so the pattern pointer can be used below.
    if (plan.note_count == 0) continue;
    const std::span<const NoteRef> notes(plan.pattern->notes.data(), plan.note_count);
    const double first_local = notes.front().local;
    std::uint64_t loop_lo = 0;
    std::uint64_t loop_hi = 0;  // inclusive
    if (plan.period > 0.0) {
      const double last_local = notes.back().local;
      // The earliest loop whose last note can reach the window, and the latest whose first note
      // starts in time. With period 4, start 0, notes from 0 to 3 and a window of beats 9 to 10,
      // this gives loops 1 and 2; loop 1 then yields nothing in the note search.
      const double k_lo = std::floor((lo - plan.start - last_local) / plan.period);
      const double k_hi = std::floor((std::fmin(hi, plan.span_end) - plan.start - first_local) / plan.period);
      if (!(k_hi >= 0.0)) continue;
      loop_lo = k_lo > 0.0 ? core::sat_cast<std::uint64_t>(k_lo) : 0;
      loop_hi = core::sat_cast<std::uint64_t>(k_hi);
      if (loop_lo > loop_hi) continue;
    }
    for (std::uint64_t k = loop_lo; k <= loop_hi; ++k) {
      const double loop_start = plan.start + static_cast<double>(k) * plan.period;
      const auto begin = std::lower_bound(notes.begin(), notes.end(), lo - loop_start,
                                          [](const NoteRef& r, double v) { return r.local < v; });
      for (auto it = begin; it != notes.end() && it->local <= hi - loop_start; ++it) {
        const double beat = loop_start + it->local;
        // Beats rise within a loop, so the rest of its notes lie past the end as well.
        if (plan.period > 0.0 && !(beat < plan.span_end)) break;
        const std::uint64_t frame = beat_to_frame(beat, samples_per_beat_);
        // The beat range was widened, so the exact test is made on frames. Its half-open range
        // keeps a start on a window border from being produced twice.
        if (frame < from || frame >= to) continue;
        out.push_back({frame, c, k, &*it});
      }
      if (k == loop_hi) break;  // loop_hi may be the largest value
    }
  }
}

void NoteEventStream::emit_releases_before(std::uint64_t frame, std::uint64_t seq,
                                           std::vector<ScheduledHit>& out) {
  while (!releases_.empty()) {
    const PendingRelease& top = releases_.top();
    // On the same frame the lower sequence number goes first. A release numbered 1 comes before a
    // start numbered 2, so an old note ends before a new one begins there.
    if (top.frame > frame || (top.frame == frame && top.seq >= seq)) break;
    // The queue's top is const; the cast lets the hit be moved instead of copied, and the entry is
    // popped right after.
    out.push_back(std::move(const_cast<PendingRelease&>(top).hit));
    releases_.pop();
  }
}

void NoteEventStream::produce_until(std::uint64_t end_frame, std::vector<ScheduledHit>& out) {
  const std::uint64_t to = std::min(end_frame, total_frames_);
  // Windows only move forward; an end that was already reached adds nothing.
  if (to <= produced_until_) return;
  std::vector<StartCandidate> starts;
  collect_starts(produced_until_, to, starts);
  std::sort(starts.begin(), starts.end(), [](const StartCandidate& a, const StartCandidate& b) {
    if (a.frame != b.frame) return a.frame < b.frame;
    if (a.clip != b.clip) return a.clip < b.clip;
    if (a.loop != b.loop) return a.loop < b.loop;
    return a.ref->order < b.ref->order;
  });
  for (const StartCandidate& s : starts) {
    const std::uint64_t seq = next_seq_;
    // Takes two numbers per note, one for the start and the next for its release, so a note of
    // zero length still starts before it ends.
    next_seq_ += 2;
    emit_releases_before(s.frame, seq, out);
    const ClipPlan& clip = clips_[s.clip];
    const PatternPlan& plan = *clip.pattern;
    ScheduledHit hit;
    hit.frame = s.frame;
    hit.instrument_id = plan.instrument_id;
    hit.instrument_sample_id = plan.instrument_sample_id;
    hit.tuning = plan.bar_tunings[s.ref->bar];
    hit.note = *s.ref->note;
    hit.plugin_instrument = plan.plugin_instrument;
    hit.bend_range_cents = plan.midi.bend_range_cents;
    hit.reference_hz = plan.midi.reference_hz;
    hit.root_note = plan.midi.root_note;
    if (plan.plugin_instrument) hit.midi_mode = plan.midi.mode;
    if (plan.mpe && plan.instrument_id) {
      MpeState& state = mpe_[*plan.instrument_id];
      // Counted per instrument and kept across calls. The release is copied from this hit and so
      // carries the same id and channel.
      hit.note_id = ++state.started;
      hit.mpe_channel = state.pool.allocate();
    }
    if (plan.plugin_instrument) {
      const double loop_start = clip.start + static_cast<double>(s.loop) * clip.period;
      // The note ends at its own end, the loop's limit or the clip's end, whichever is first. In a
      // clip from beat 0 to 7 with period and limit 4, a note at local beat 2 lasting 3 beats is
      // cut to local 4, which is beat 8 in loop 1, and then to 7.
      const double local_end = std::fmin(s.ref->local + s.ref->duration, clip.limit);
      const double end = std::fmin(loop_start + local_end, std::fmax(clip.span_end, loop_start));
      // Rounding and clipping must not put the release before its start.
      const std::uint64_t release_frame = std::max(beat_to_frame(end, samples_per_beat_), s.frame);
      // A release at or past the last frame is dropped, since the stream stops before it.
      if (release_frame < total_frames_) {
        ScheduledHit off = hit;
        off.frame = release_frame;
        off.release = true;
        releases_.push({release_frame, seq + 1, std::move(off)});
      }
    }
    out.push_back(std::move(hit));
  }
  // Sequence 0 holds back releases right at the window's end, so the next call can order them
  // against starts on that frame.
  emit_releases_before(to, 0, out);
  produced_until_ = to;
}

std::vector<ScheduledHit> build_note_events(const model::SequencerState& doc, double samples_per_beat,
                                            std::uint64_t total_frames) {
  NoteEventStream stream(doc, samples_per_beat, total_frames);
  std::vector<ScheduledHit> out;
  stream.produce_until(total_frames, out);
  return out;
}

// [SECTION] dispatch

plugins::PluginInstrumentMidiBundle plugin_bundle_for(const ScheduledHit& hit) {
  model::MicrotonalMidiSettings settings;
  settings.bend_range_cents = hit.bend_range_cents;
  settings.reference_hz = hit.reference_hz;
  settings.root_note = hit.root_note;
  settings.mode = hit.midi_mode.value_or(model::MicrotonalMidiMode::PitchBend);
  const bool use_channel = hit.mpe_channel.has_value();
  const std::uint8_t channel = hit.mpe_channel.value_or(0);
  model::MidiTranslation t = model::step_to_midi_translation(hit.tuning, hit.note.note, settings, use_channel, channel);
  plugins::PluginInstrumentMidiBundle bundle;
  bundle.scale_tuning_message = std::move(t.scale_tuning_message);
  bundle.note_tuning_message = std::move(t.note_tuning_message);
  bundle.note_id = hit.note_id;
  bundle.pitch_bend = t.pitch_bend;
  bundle.mode = settings.mode;
  // The hit's channel counts from 1 and the bundle's from 0: channel 2 becomes 1. Other modes, or
  // no channel, give 0.
  bundle.channel = settings.mode == model::MicrotonalMidiMode::Mpe && channel > 0
                       ? static_cast<std::uint8_t>(channel - 1)
                       : std::uint8_t{0};
  bundle.key = t.note;
  bundle.velocity = audio::note_velocity(hit.note.volume);
  // Built from the same translation as the start, so key and channel match the note being ended.
  if (hit.release) return plugins::PluginInstrumentMidiBundle::note_off(bundle);
  return bundle;
}

void dispatch_note_event(const ScheduledHit& hit, audio::Mixer& mixer) {
  if (hit.plugin_instrument) {
    if (!hit.instrument_id || !hit.midi_mode) return;
    // A plug-in instrument with no source in the mixer stays silent and does not fall back to a
    // sample.
    if (!mixer.has_plugin_source(*hit.instrument_id)) return;
    const auto bundle = plugin_bundle_for(hit);
    if (hit.release) {
      mixer.release_plugin_instrument_note(*hit.instrument_id, bundle);
    } else {
      mixer.trigger_plugin_instrument_note(*hit.instrument_id, bundle);
    }
    return;
  }
  // Sample voices are triggered once and get no release from here.
  if (hit.release) return;
  // The instrument's sample takes precedence over the one stored in the note.
  const model::SampleId sample = hit.instrument_sample_id.value_or(hit.note.sample_id);
  const float rate = hit.tuning.playback_ratio(hit.note.note);
  audio::VoiceRoute route{audio::VoiceRoute::Direct{}};
  if (hit.instrument_id) route = audio::VoiceRoute::Instrument{*hit.instrument_id};
  mixer.trigger(sample, hit.note.volume, hit.note.pan, rate, 0.0f, route);
}

}  // namespace quorindel::render
