#include "audio/note_feed.hpp"

#include <limits>
#include <utility>

#include "audio/note_timing.hpp"

namespace quorindel::audio::midi_feed {

namespace {

std::uint8_t bundle_channel(const model::MicrotonalMidiSettings& settings, bool mpe, std::uint8_t channel) noexcept {
  if (settings.mode == model::MicrotonalMidiMode::Mpe && mpe) return channel == 0 ? 0 : channel - 1;
  return 0;
}

// Pushes the note-off of `note` and reports nothing: a lost note-off leaves
// the note to the next all-notes-off.
void push_note_off(AudioCommandProducer& producer, const SoundingNote& note) {
  push_midi_command(producer, AudioCommand::PluginNoteOff{.instrument = note.instrument,
                                                          .note_id = note.note_id,
                                                          .pitch_bend = note.pitch_bend,
                                                          .channel = note.channel,
                                                          .key = note.key,
                                                          .mode = note.mode});
}

// Releases (in start order) the sounding notes for which `due` holds.
template <class Due>
void release_if(AudioCommandProducer& producer, NoteFeedState& feed, Due&& due) {
  std::vector<SoundingNote>& list = feed.sounding();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (due(list[i])) {
      push_note_off(producer, list[i]);
    } else {
      if (kept != i) list[kept] = list[i];
      ++kept;
    }
  }
  list.resize(kept);
}

}  // namespace

NoteFeedState::NoteFeedState() {
  mpe_.reserve(kMpePoolRoom);
  sounding_.reserve(kSoundingNoteRoom);
}

void NoteFeedState::clear() noexcept {
  mpe_.clear();
  sounding_.clear();
}

MpeState& NoteFeedState::mpe(std::uint64_t instrument) { return *mpe_.try_emplace(instrument).first; }

bool push_midi_command(AudioCommandProducer& producer, AudioCommand&& command) {
  return producer.try_push(std::move(command));
}

plugins::PluginInstrumentMidiBundle step_to_plugin_instrument_midi(const model::Tuning& tuning, std::int16_t step,
                                                                   float volume,
                                                                   const model::MicrotonalMidiSettings& settings,
                                                                   bool mpe, std::uint8_t channel,
                                                                   std::uint32_t note_id) {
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
                             const model::SequencedNote& note, double window_start, double window_end,
                             double end_beat, NoteFeedState& feed) {
  const double start = note.start_in_bar_beats();
  if (!(window_start <= start && start < window_end)) return false;

  if (!who.plugin) {
    const VoiceRoute route = who.instrument ? VoiceRoute{VoiceRoute::Instrument{*who.instrument}}
                                            : VoiceRoute{VoiceRoute::Direct{}};
    push_midi_command(producer, AudioCommand::Trigger{.sample = who.sample.value_or(note.sample_id),
                                                      .gain = note.volume,
                                                      .pan = note.pan,
                                                      .rate = who.tuning->playback_ratio(note.note),
                                                      .start = 0.0f,
                                                      .route = route});
    return true;
  }
  if (!who.instrument) return false;

  const std::uint64_t id = *who.instrument;
  const bool mpe = who.midi.mode == model::MicrotonalMidiMode::Mpe;
  std::uint32_t note_id = 0;
  std::uint8_t channel = 0;
  if (mpe) {
    MpeState& pool = feed.mpe(id);
    note_id = note_id_for_allocation(pool.allocated);
    pool.allocated = note_id;
    channel = pool.pool.allocate();
  }
  plugins::PluginInstrumentMidiBundle bundle =
      step_to_plugin_instrument_midi(*who.tuning, note.note, note.volume, who.midi, mpe, channel, note_id);
  feed.sounding().push_back(SoundingNote{.clip = clip,
                                         .end_beat = end_beat,
                                         .instrument = id,
                                         .note_id = note_id,
                                         .pitch_bend = bundle.pitch_bend,
                                         .channel = bundle.channel,
                                         .key = bundle.key,
                                         .mode = bundle.mode});
  push_midi_command(producer, AudioCommand::PluginNoteOn{.instrument = id, .note = std::move(bundle)});
  return true;
}

void release_clip_notes(AudioCommandProducer& producer, NoteFeedState& feed, std::size_t clip, double before,
                        bool inclusive) {
  release_if(producer, feed, [&](const SoundingNote& n) {
    return n.clip == clip && (n.end_beat < before || (inclusive && n.end_beat <= before));
  });
}

void release_all_clip_notes(AudioCommandProducer& producer, NoteFeedState& feed, std::size_t clip) {
  release_if(producer, feed, [&](const SoundingNote& n) { return n.clip == clip; });
}

void release_notes_from_clip(AudioCommandProducer& producer, NoteFeedState& feed, std::size_t first_clip) {
  release_if(producer, feed, [&](const SoundingNote& n) { return n.clip >= first_clip; });
}

}  // namespace quorindel::audio::midi_feed
