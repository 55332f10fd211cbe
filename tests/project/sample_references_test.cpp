// Sample references: the ids a document uses, rewriting them through a map,
// and the "samples" list record.
#include "project/sample_references.hpp"

#include <gtest/gtest.h>

#include "core/json_record.hpp"
#include "project/project_roundtrip_documents.hpp"

namespace quorindel::project {
namespace {

using model::kNoSample;
using model::SampleId;
using testdocs::node;

// A document storing ids in every place: notes, nested rhythm nodes,
// instruments (with and without a sample) and audio clips.
model::SequencerState document_with_ids() {
  model::SequencerState doc;
  model::PatternBar bar;
  bar.notes.push_back(model::SequencedNote{.sample_id = 5});
  // A note without a sample stores the kNoSample value itself, while a rhythm node or an
  // instrument leaves its optional id empty. Both kinds must be kept out of the list of used ids.
  bar.notes.push_back(model::SequencedNote{.sample_id = kNoSample});
  // Three levels deep: id 3 at the top, no id in the middle, 9 at the bottom. The empty middle
  // node checks that the walk goes on into its children.
  bar.head_rhythms.push_back(node(2, 3, 1.0f, 0.0f, {node(1, std::nullopt, 1.0f, 0.0f, {node(1, 9, 1.0f, 0.0f)})}));
  model::Pattern pattern;
  // Two equal bars make each id in them occur twice, and give the remap test a second bar to look
  // at.
  pattern.bars = {bar, bar};
  doc.patterns = {pattern};
  model::Instrument with_sample;
  with_sample.sample_id = 7;
  doc.instruments = {with_sample, model::Instrument{}};
  model::AudioPlaylistClip clip;
  clip.sample_id = 5;
  doc.playlist.audio_clips = {clip};
  return doc;
}

TEST(SampleReferences, UsedIdsComeFromEveryPlaceOnceInOrder) {
  // Id 5 occurs in both bars and in the audio clip but is listed once, and the result is in
  // ascending order, not in the order of discovery.
  EXPECT_EQ(used_sample_ids(document_with_ids()), (std::vector<SampleId>{3, 5, 7, 9}));
  EXPECT_TRUE(used_sample_ids(model::SequencerState{}).empty());
}

TEST(SampleReferences, RemapRewritesEveryPlaceAndUnknownIdsBecomeNoSample) {
  model::SequencerState doc = document_with_ids();
  remap_sample_ids(doc, SampleIdMap{{5, 50}, {7, 70}, {9, 90}});
  // Looks at the second bar, so a remap that stopped after the first would fail.
  const model::PatternBar& bar = doc.patterns[0].bars[1];
  EXPECT_EQ(bar.notes[0].sample_id, 50u);
  EXPECT_EQ(bar.notes[1].sample_id, kNoSample);
  EXPECT_EQ(bar.head_rhythms[0].sample_id, kNoSample);  // 3 was not in the map
  // An empty id stays empty and does not become kNoSample; only an id that was present but is
  // missing from the map does.
  EXPECT_EQ(bar.head_rhythms[0].children[0].sample_id, std::nullopt);
  EXPECT_EQ(bar.head_rhythms[0].children[0].children[0].sample_id, 90u);
  EXPECT_EQ(doc.instruments[0].sample_id, 70u);
  EXPECT_EQ(doc.instruments[1].sample_id, std::nullopt);
  EXPECT_EQ(doc.playlist.audio_clips[0].sample_id, 50u);

  model::SequencerState partly = document_with_ids();
  // With an empty map each visited id turns into kNoSample, so the untouched 5s show that patterns
  // and clips were really left out.
  remap_sample_ids(partly, SampleIdMap{}, SampleIdParts{.patterns = false, .instruments = true, .audio_clips = false});
  EXPECT_EQ(partly.patterns[0].bars[0].notes[0].sample_id, 5u);
  EXPECT_EQ(partly.instruments[0].sample_id, kNoSample);
  EXPECT_EQ(partly.playlist.audio_clips[0].sample_id, 5u);
}

TEST(SampleReferences, ListRoundTripsAndUnusableElementsAreSkipped) {
  // The ids are the two ends of the usable range: 0 is an ordinary id, and kNoSample - 1 is the
  // largest one. The second would lose its last digits if it passed through a double.
  const std::vector<SampleReference> refs{{0, "/a/kick.wav", "kick.wav", 9600, 48000},
                                          {kNoSample - 1, "song samples/Take_1.wav", std::nullopt, 3, 44100}};
  const core::Json json = sample_references_to_json(refs);
  // Keys come out in alphabetical order, and a missing assets path is written as null instead of
  // being left out.
  EXPECT_EQ(json[1].dump(),
            R"({"assets_path":null,"frames":3,"id":18446744073709551614,"path":"song samples/Take_1.wav","sample_rate":44100})");
  const auto back = read_sample_references(json);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].assets_path, "kick.wav");
  EXPECT_EQ((*back)[1].id, kNoSample - 1);
  EXPECT_EQ((*back)[1].path, "song samples/Take_1.wav");

  // Only the second element survives. It uses the array form: id, path, assets path, frames,
  // sample rate. The first lacks fields, the third has a negative id, and the last is a bare
  // number.
  const auto mixed = read_sample_references(core::parse_json(
      R"([{"id": 1, "path": "x.wav"}, [2, "y.wav", null, 10, 48000], {"id": -1, "path": "z", "assets_path": null, "frames": 1, "sample_rate": 1}, 7])"));
  ASSERT_TRUE(mixed);
  ASSERT_EQ(mixed->size(), 1u);
  EXPECT_EQ((*mixed)[0].path, "y.wav");
  // A value that is not an array gives no list at all, unlike an array with unusable elements,
  // which gives a shorter list.
  EXPECT_FALSE(read_sample_references(core::parse_json(R"({"id": 1})")));
}

}  // namespace
}  // namespace quorindel::project
