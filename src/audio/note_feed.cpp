/*
 * Turns sequenced notes that start inside a beat window into audio commands, and remembers the
 * plugin notes still sounding so their note-offs can follow. A note without a plugin becomes a
 * single Trigger and leaves no record, while a plugin note becomes a PluginNoteOn plus a
 * SoundingNote in NoteFeedState. The release functions later pick records by clip, end beat or
 * clip index and push the matching note-offs. Positions are kept in pattern beats and turned into
 * transport frames only when the tempo is usable.
 */
#include "audio/note_feed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "audio/note_timing.hpp"
#include "audio/transport.hpp"
#include "core/numeric.hpp"

namespace quorindel::audio::midi_feed {

namespace {

// Under MPE the pool's channels count from 1 and the bundle's from 0, so 2 becomes 1; channel 0
// stays 0 instead of wrapping to 255.
std::uint8_t bundle_channel(const model::MicrotonalMidiSettings& settings, bool mpe, std::uint8_t channel) noexcept {
  if (settings.mode == model::MicrotonalMidiMode::Mpe && mpe) return channel == 0 ? 0 : channel - 1;
  return 0;
}

AudioCommand note_off_of(const SoundingNote& note, bool timed) {
  return AudioCommand::PluginNoteOff{.instrument = note.instrument,
                                     .note_id = note.note_id,
                                     .pitch_bend = note.pitch_bend,
                                     .channel = note.channel,
                                     .key = note.key,
                                     .mode = note.mode,
                                     .due = timed ? note.end_frame : std::nullopt};
}

// Pushes the note-off of `note` (at its end frame with `timed`) and reports
// nothing: a lost note-off leaves the note to the next all-notes-off.
void push_note_off(AudioCommandProducer& producer, const SoundingNote& note, bool timed) {
  push_midi_command(producer, note_off_of(note, timed));
}

std::optional<std::uint64_t> frame_in(NoteSpan span, double pattern_beat) noexcept {
  // The negated comparison rejects NaN as well as zero and negative values; the command then
  // carries no due frame.
  if (!(span.samples_per_beat > 0.0)) return std::nullopt;
  // With origin_beat 8, pattern_beat 1.5 and 24000 samples per beat, this is 9.5 * 24000 = frame
  // 228000.
  return beat_to_transport_frame(span.origin_beat + pattern_beat, span.samples_per_beat);
}

}  // namespace

NoteFeedState::NoteFeedState() : per_clip_(kClipCountRoom, 0) {
  mpe_.reserve(kMpePoolRoom);
  sounding_.reserve(kSoundingNoteRoom);
}

void NoteFeedState::clear() noexcept {
  mpe_.clear();
  sounding_.clear();
  // Zeroed rather than emptied, because the table's size decides which clips have a counter of
  // their own.
  std::fill(per_clip_.begin(), per_clip_.end(), 0u);
  overflow_ = 0;
}

void NoteFeedState::add(const SoundingNote& note) {
  sounding_.push_back(note);
  if (note.clip < per_clip_.size()) {
    ++per_clip_[note.clip];
  } else {
    // Clips beyond the table share this one counter; uncount must choose by the same size test or
    // the counts drift apart.
    ++overflow_;
  }
}

void NoteFeedState::retime(double ratio) noexcept {
  for (SoundingNote& note : sounding_) {
    // Only frames depend on tempo, so end_beat is left alone, and a note without an end frame
    // stays without one.
    if (note.end_frame) note.end_frame = retime_frame(*note.end_frame, ratio);
  }
}

void NoteFeedState::uncount(std::size_t clip) noexcept {
  std::uint32_t& count = clip < per_clip_.size() ? per_clip_[clip] : overflow_;
  // The count is unsigned, so going below zero would wrap to a huge value.
  if (count > 0) --count;
}

MpeState& NoteFeedState::mpe(std::uint64_t instrument) { return *mpe_.try_emplace(instrument).first; }

std::uint64_t beat_to_transport_frame(double beat, double samples_per_beat) noexcept {
  // Each frame is rounded from the whole beat position, so rounding errors do not add up from note
  // to note.
  return core::sat_cast<std::uint64_t>(std::round(beat * samples_per_beat));
}

bool push_midi_command(AudioCommandProducer& producer, AudioCommand&& command) {
  return producer.try_push(std::move(command));
}

plugins::PluginInstrumentMidiBundle step_to_plugin_instrument_midi(const model::Tuning& tuning, std::int16_t step,
                                                                   float volume,
                                                                   const model::MicrotonalMidiSettings& settings,
                                                                   bool mpe, std::uint8_t channel,
                                                                   std::uint32_t note_id) {
  // Not const, so that the tuning messages can be moved into the bundle.
  model::MidiTranslation t = model::step_to_midi_translation(tuning, step, settings, mpe, channel);
  plugins::PluginInstrumentMidiBundle bundle;
  bundle.scale_tuning_message = std::move(t.scale_tuning_message);
  bundle.note_tuning_message = std::move(t.note_tuning_message);
  bundle.note_id = note_id;
  bundle.pitch_bend = t.pitch_bend;
  bundle.mode = settings.mode;
  bundle.channel = bundle_channel(settings, mpe, channel);
  bundle.key = t.note;
  bundle.velocity = note_velocity(volume);
  return bundle;
}

bool schedule_note_in_window(AudioCommandProducer& producer, std::size_t clip, const NoteInstrument& who,
                             const model::SequencedNote& note, double window_start, double window_end, NoteSpan span,
                             NoteFeedState& feed) {
  const double start = note.start_in_bar_beats();
  // The window is half-open: with windows 0 to 1 and 1 to 2, a note at beat 1 is scheduled once,
  // by the second.
  if (!(window_start <= start && start < window_end)) return false;
  const std::optional<std::uint64_t> due = frame_in(span, span.bar_start + start);

  if (!who.plugin) {
    const VoiceRoute route =
        who.instrument ? VoiceRoute{VoiceRoute::Instrument{*who.instrument}} : VoiceRoute{VoiceRoute::Direct{}};
    // The instrument's own sample, if set, wins over the note's. The push result is dropped, so
    // true means the note was handled here, not that it was queued.
    push_midi_command(producer, AudioCommand::Trigger{.sample = who.sample.value_or(note.sample_id),
                                                      .gain = note.volume,
                                                      .pan = note.pan,
                                                      .rate = who.tuning->playback_ratio(note.note),
                                                      .start = 0.0f,
                                                      .route = route,
                                                      .due = due});
    return true;
  }
  if (!who.instrument) return false;

  const std::uint64_t id = *who.instrument;
  const bool mpe = who.midi.mode == model::MicrotonalMidiMode::Mpe;
  std::uint32_t note_id = 0;
  std::uint8_t channel = 0;
  // Only MPE notes take an id and a channel from the instrument's pool; in other modes both stay
  // 0. The last id is stored because the next one is derived from it.
  if (mpe) {
    MpeState& pool = feed.mpe(id);
    note_id = note_id_for_allocation(pool.allocated);
    pool.allocated = note_id;
    channel = pool.pool.allocate();
  }
  plugins::PluginInstrumentMidiBundle bundle =
      step_to_plugin_instrument_midi(*who.tuning, note.note, note.volume, who.midi, mpe, channel, note_id);
  const double end_beat = note_end_in_pattern(span.bar_start, note, span.limit);
  // The record is made before the push below moves the bundle away. The end frame is never earlier
  // than the start: due 48000 with an end at 47990 gives 48000. Dereferencing frame_in is valid
  // because a set due means the same tempo check has already passed.
  feed.add(SoundingNote{.clip = clip,
                        .end_beat = end_beat,
                        .instrument = id,
                        .note_id = note_id,
                        .pitch_bend = bundle.pitch_bend,
                        .channel = bundle.channel,
                        .key = bundle.key,
                        .mode = bundle.mode,
                        .end_frame = due ? std::optional(std::max(*due, *frame_in(span, end_beat))) : std::nullopt});
  push_midi_command(producer, AudioCommand::PluginNoteOn{.instrument = id, .note = std::move(bundle), .due = due});
  return true;
}

void release_clip_notes(AudioCommandProducer& producer, NoteFeedState& feed, std::size_t clip, double before,
                        bool inclusive) {
  if (feed.count_for_clip(clip) == 0) return;
  feed.release_if(
      [&](const SoundingNote& n) {
        // With before at 4.0, a note ending at exactly 4.0 is released only if inclusive is set.
        return n.clip == clip && (n.end_beat < before || (inclusive && n.end_beat <= before));
      },
      [&](const SoundingNote& n) { push_note_off(producer, n, true); });
}

void release_all_clip_notes(AudioCommandProducer& producer, NoteFeedState& feed, std::size_t clip, bool at_end) {
  if (feed.count_for_clip(clip) == 0) return;
  // With at_end each note-off keeps the note's own end frame; otherwise it carries no due frame.
  feed.release_if([&](const SoundingNote& n) { return n.clip == clip; },
                  [&](const SoundingNote& n) { push_note_off(producer, n, at_end); });
}

void release_notes_from_clip(AudioCommandProducer& producer, NoteFeedState& feed, std::size_t first_clip) {
  // The release spans many clips, so the whole list is tested for emptiness instead of one clip's
  // count.
  if (feed.sounding().empty()) return;
  feed.release_if([&](const SoundingNote& n) { return n.clip >= first_clip; },
                  [&](const SoundingNote& n) { push_note_off(producer, n, false); });
}

bool release_every_note(AudioCommandProducer::Locked& producer, NoteFeedState& feed) {
  bool all_sent = true;
  feed.release_if(
      [&](const SoundingNote& n) {
        // The push sits in the predicate because its result decides removal: a note whose note-off
        // was not accepted stays recorded, and a later call can try again. The predicate must
        // therefore run once per note.
        const bool sent = producer->push(note_off_of(n, false));
        // The push comes before this test, so one failure does not stop the remaining notes from
        // being tried.
        all_sent = all_sent && sent;
        return sent;
      },
      [](const SoundingNote&) {});
  return all_sent;
}

}  // namespace quorindel::audio::midi_feed
