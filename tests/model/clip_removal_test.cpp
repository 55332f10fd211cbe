// Removing playlist clips: the freeze references of instruments follow the
// audio clips they name.
#include "model/clip_removal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorindel::model {
namespace {

// Checks that indices stored outside a clip list stay correct when the list shrinks. Instruments
// refer to audio clips by position, so removing one clip shifts the position of those after it and
// the stored references must shift along. Each clip is named after its starting position, which
// lets a test tell which clip now sits at an index. Pattern clips get a plain bounds and removal
// check.
SequencerState document_with_clips(std::size_t count) {
  SequencerState doc;
  for (std::size_t i = 0; i < count; ++i) {
    AudioPlaylistClip clip;
    clip.name = "clip " + std::to_string(i);
    doc.playlist.audio_clips.push_back(clip);
  }
  return doc;
}

std::vector<std::string> clip_names(const SequencerState& doc) {
  std::vector<std::string> names;
  for (const AudioPlaylistClip& clip : doc.playlist.audio_clips) names.push_back(clip.name);
  return names;
}

TEST(RemoveAudioClip, RenumbersFreezeReferencesAboveAndClearsTheRemovedOne) {
  struct Case {
    std::optional<std::size_t> frozen_before;
    std::optional<std::size_t> frozen_after;
  };
  // Clips 0..3, clip 1 removed.
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {0, 0}, {1, std::nullopt}, {2, 1}, {3, 2},
      {9, 8},  // already dangling: still moves with the list, never wraps
  };
  SequencerState doc = document_with_clips(4);
  // Instruments are added in table order, so instrument i belongs to case i in the final loop.
  for (const Case& c : cases) {
    Instrument instrument;
    instrument.frozen_audio_clip = c.frozen_before;
    doc.instruments.push_back(instrument);
  }
  // References below 1 stay, the one equal to 1 is cleared, and those above drop by one, so 3
  // becomes 2.
  ASSERT_TRUE(remove_audio_clip(doc, 1));
  EXPECT_EQ(clip_names(doc), (std::vector<std::string>{"clip 0", "clip 2", "clip 3"}));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(doc.instruments[i].frozen_audio_clip, cases[i].frozen_after) << "case " << i;
  }
}

TEST(RemoveAudioClip, IndexOutsideTheListChangesNothing) {
  SequencerState doc = document_with_clips(2);
  Instrument instrument;
  instrument.frozen_audio_clip = 1;
  doc.instruments.push_back(instrument);
  const SequencerState before = doc;
  // Index 2 equals the list size, the first value out of range; comparing whole documents covers
  // the clips and the references together.
  EXPECT_FALSE(remove_audio_clip(doc, 2));
  EXPECT_EQ(doc, before);
}

TEST(RemoveAudioClip, ALaterFreezeReplacesItsOwnClipNotTheOneThatMovedIntoItsIndex) {
  // Instrument 0 froze into clip 2; clip 0 is deleted by the user; the freeze
  // reference now names the same clip at index 1.
  SequencerState doc = document_with_clips(3);
  Instrument instrument;
  instrument.frozen_audio_clip = 2;
  doc.instruments.push_back(instrument);
  ASSERT_TRUE(remove_audio_clip(doc, 0));
  ASSERT_EQ(doc.instruments[0].frozen_audio_clip, 1u);
  EXPECT_EQ(doc.playlist.audio_clips[1].name, "clip 2");
}

TEST(RemovePatternClip, RemovesInsideTheListOnly) {
  Playlist playlist;
  playlist.clips.resize(2);
  // The track index marks the second clip, so the survivor can be recognised after it moves to
  // index 0.
  playlist.clips[1].track_index = 7;
  EXPECT_FALSE(remove_pattern_clip(playlist, 2));
  EXPECT_TRUE(remove_pattern_clip(playlist, 0));
  ASSERT_EQ(playlist.clips.size(), 1u);
  EXPECT_EQ(playlist.clips[0].track_index, 7u);
}

}  // namespace
}  // namespace quorindel::model
