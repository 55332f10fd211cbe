// The exact bytes of small project files: the layout, key order, number forms
// and null handling are pinned character for character.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/files.hpp"
#include "project/project_writer.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::project {
namespace {

using namespace model;

// Goes through the real save and reads the file back, so the tests below pin what reaches the disk
// and not just the text in memory. If the file cannot be read the result is an empty string, which
// matches none of the expected texts, so the caller's comparison fails as well.
std::string saved_bytes(const SequencerState& doc) {
  testing::TempDir dir;
  const auto path = dir / "golden.quorindel";
  const auto saved = save_state_to_path(path, doc);
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
  // returning a string cannot do.
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error());
  auto bytes = platform::read_file(path);
  return bytes ? std::move(bytes).value() : std::string();
}

// One of each common part, mostly with default fields. The expected text therefore also pins the
// model's defaults, such as the instrument's colour, name and midi_root: changing a default breaks
// the test even if the writer stays the same.
SequencerState small_document() {
  SequencerState doc;
  // 140.5 has an exact float value and is written as typed. 0.7f has not: widened to double it
  // comes out as 0.699999988079071, and 0.8f further down as 0.800000011920929.
  doc.bpm = 140.5f;
  doc.master_volume = 0.7f;
  // Id 0 is taken by the one pattern and by the one instrument, whose id is left at its default,
  // so the next free id is 1 for both.
  doc.next_pattern_id = 1;
  doc.next_instrument_id = 1;

  Pattern pattern;
  pattern.id = 0;
  pattern.name = "Intro \"é\"";
  PatternBar bar;
  // The values go by position: note, start_beat, start_offset_ticks, duration, sample_id, volume,
  // pan. The file lists the same fields alphabetically.
  bar.notes = {SequencedNote{-3, 0.5f, 0.0, 0.25f, 2, 0.8f, 0.0f}};
  bar.head_rhythms = {RhythmNode{}};
  pattern.bars = {bar};
  doc.patterns = {pattern};

  Instrument instrument;
  // The effect's type becomes the key inside "kind", with its parameters below it. The source that
  // is not given is written as the word "None", not as null.
  instrument.effects = {EffectModel{EffectKind::Gain{0.5f}, false, {}}};
  // After the id and the first empty list come enabled (true), bypass (false) and mix. The empty
  // lists are written as [], the unset native editor choice as null.
  instrument.plugin_inserts = {HostedPlugin{"/p/Comp.clap", {}, true, false, 1.0f, {}, std::nullopt}};
  doc.instruments = {instrument};

  doc.playlist.clips = {PatternClip{0, 1, 4.0f, 4.0f, true}};
  // The playlist zoom (1.0) comes before the piano roll zoom (0.8) here, but after it in the file.
  // audio_settings stays unset, so the text shows one settings key as an object and the other as
  // null.
  doc.ui_settings = UiSettings{UiTheme::Dark, 1.0f, 0.8f, true};
  return doc;
}

TEST(GoldenProject, SmallDocument) {
  // Keys stand in alphabetical order at each level, so a new field belongs at its sorted place and
  // not at the end. The text stops right after the closing brace: a newline at the end of the file
  // would fail the comparison too.
  const std::string expected = R"({
  "audio_settings": null,
  "bpm": 140.5,
  "buses": [],
  "instruments": [
    {
      "color": [
        100,
        180,
        255
      ],
      "effects": [
        {
          "enabled": false,
          "kind": {
            "Gain": {
              "gain": 0.5
            }
          },
          "sidechain_source": "None"
        }
      ],
      "frozen_audio_clip": null,
      "id": 0,
      "is_frozen": false,
      "is_muted": false,
      "is_solo": false,
      "microtonal_midi_mode": "PitchBend",
      "midi_bend_range_cents": 200.0,
      "midi_root": 60,
      "name": "Instrument 1",
      "output_bus": null,
      "pan": 0.0,
      "plugin_inserts": [
        {
          "bypass": false,
          "descriptor_id": "/p/Comp.clap",
          "enabled": true,
          "mix": 1.0,
          "params": [],
          "prefer_native_editor": null,
          "state": []
        }
      ],
      "plugin_instrument": null,
      "sample_id": null,
      "send_levels": [
        0.0,
        0.0
      ],
      "tuning": {
        "EqualDivisions": {
          "divisions": 12,
          "offset": 0
        }
      },
      "volume": 1.0
    }
  ],
  "master_effects": [],
  "master_plugin_inserts": [],
  "master_volume": 0.699999988079071,
  "next_bus_id": 0,
  "next_instrument_id": 1,
  "next_pattern_id": 1,
  "patterns": [
    {
      "automation": {
        "fx_param": {
          "points": []
        },
        "volume": {
          "points": []
        }
      },
      "bars": [
        {
          "beats_per_bar": 4,
          "head_rhythms": [
            {
              "children": [],
              "divisions": 1,
              "pan": 0.0,
              "sample_id": null,
              "volume": 1.0
            }
          ],
          "note_value": 4,
          "notes": [
            {
              "duration": 0.25,
              "note": -3,
              "pan": 0.0,
              "sample_id": 2,
              "start_beat": 0.5,
              "start_offset_ticks": 0.0,
              "volume": 0.800000011920929
            }
          ],
          "tuning": null
        }
      ],
      "color": [
        100,
        150,
        200
      ],
      "free_length_beats": 16.0,
      "id": 0,
      "instrument_id": null,
      "length_mode": "BarMode",
      "name": "Intro \"é\"",
      "tuning": null
    }
  ],
  "playlist": {
    "audio_clips": [],
    "automation": {
      "lanes": []
    },
    "clips": [
      {
        "length_beats": 4.0,
        "pattern_id": 0,
        "repeat": true,
        "start_beat": 4.0,
        "track_index": 1
      }
    ],
    "lane_count": 4,
    "lane_time_sigs": [],
    "start_beat": 0.0,
    "time_sig_markers": []
  },
  "send_effects": [
    [],
    []
  ],
  "send_plugin_inserts": [
    [],
    []
  ],
  "tuning": {
    "EqualDivisions": {
      "divisions": 12,
      "offset": 0
    }
  },
  "ui_settings": {
    "default_piano_roll_zoom": 0.800000011920929,
    "default_playlist_zoom": 1.0,
    "save_with_project": true,
    "theme": "Dark"
  },
  "version": 2
})";
  EXPECT_EQ(saved_bytes(small_document()), expected);
}

// No patterns, instruments, buses or clips: every list key is "[]", both
// settings null, version 2.
TEST(GoldenProject, NewDocument) {
  // The two send keys are not plain empty lists: each holds two empty lists, as many as an
  // instrument has send_levels. lane_count is 4 even though there is no clip to fill a lane.
  const std::string expected = R"({
  "audio_settings": null,
  "bpm": 120.0,
  "buses": [],
  "instruments": [],
  "master_effects": [],
  "master_plugin_inserts": [],
  "master_volume": 1.0,
  "next_bus_id": 0,
  "next_instrument_id": 0,
  "next_pattern_id": 0,
  "patterns": [],
  "playlist": {
    "audio_clips": [],
    "automation": {
      "lanes": []
    },
    "clips": [],
    "lane_count": 4,
    "lane_time_sigs": [],
    "start_beat": 0.0,
    "time_sig_markers": []
  },
  "send_effects": [
    [],
    []
  ],
  "send_plugin_inserts": [
    [],
    []
  ],
  "tuning": {
    "EqualDivisions": {
      "divisions": 12,
      "offset": 0
    }
  },
  "ui_settings": null,
  "version": 2
})";
  EXPECT_EQ(saved_bytes(SequencerState{}), expected);
}

// Clips, automation and pattern fields beyond the small document: the value
// of each top-level key, as written.
SequencerState arrangement_document() {
  // The fractions used here, such as 0.125, 0.75 and 6.5, are exact in binary, so the expected
  // text shows them as they are typed and a differing digit means a real change.
  SequencerState doc;
  Pattern pattern;
  pattern.id = 7;
  pattern.name = "Free";
  pattern.color = {1, 2, 3};
  pattern.instrument_id = 4;
  // The mode does not decide which fields are written. This pattern has a free length and still
  // writes its bars, just as the small document's BarMode pattern still writes free_length_beats.
  pattern.length_mode = PatternLengthMode::FreeLength;
  pattern.free_length_beats = 6.5f;
  // Sets the pattern's own tuning, which is then written as an object, while the bar below keeps
  // none and writes null.
  pattern.tuning = Tuning{Tuning::EqualDivisions{19, -2}};
  // Points go to the volume lane alone; fx_param must still appear, with an empty list of points.
  pattern.automation.volume.points = {AutomationPoint{0.0f, 0.25f}, AutomationPoint{2.5f, 1.0f}};
  PatternBar bar;
  // The time signature gets no object of its own in the file: 7 and 8 become beats_per_bar and
  // note_value directly in the bar.
  bar.time_signature = TimeSignature{7, 8};
  bar.notes = {SequencedNote{12, 1.0f, 960.0, 0.5f, 3, 0.75f, -0.5f}};
  bar.head_rhythms = {RhythmNode{}};
  pattern.bars = {bar};
  doc.patterns = {pattern};

  AudioPlaylistClip clip;
  clip.name = "Take";
  clip.sample_id = 5;
  clip.track_index = 2;
  clip.start_beat = 8.0f;
  clip.length_beats = 3.5f;
  clip.repeat = true;
  clip.volume = 0.5f;
  clip.trim_offset_beats = 0.25f;
  clip.volume_envelope.points = {AutomationPoint{1.0f, 0.125f}};
  clip.fade_in_beats = 0.5f;
  clip.fade_out_beats = 1.5f;
  doc.playlist.audio_clips = {clip};
  // One lane for each of two target shapes, written in the order given here. PluginParam takes
  // instrument, slot and parameter, so {1, 2, 300} gives slot_index 2 and param_id 300, and the
  // sorted keys put param_id before slot_index.
  doc.playlist.automation.lanes = {
      AutomationLaneBinding{"Lead level", AutomationTarget{AutomationTarget::InstrumentVolume{3}},
                            AutomationLane{{AutomationPoint{4.0f, 0.5f}}}},
      AutomationLaneBinding{"Cutoff", AutomationTarget{AutomationTarget::PluginParam{1, 2, 300}}, AutomationLane{}}};
  return doc;
}

// Cuts the value of one top-level key out of the text by its layout, without parsing, so that the
// indentation is compared as well. A key that is not there gives an empty string.
std::string top_level_value(const std::string& text, std::string_view key) {
  // Exactly two spaces between the newline and the quote mark a top-level key. For "tuning" this
  // finds the document's tuning and passes over a pattern's, which is indented by six.
  const std::string open = "\n  \"" + std::string(key) + "\": ";
  const std::size_t at = text.find(open);
  if (at == std::string::npos) return {};
  const std::size_t start = at + open.size();
  // The value ends where the next top-level key begins. A string in the document cannot imitate
  // this, since JSON writes a newline inside a string as an escape.
  const std::size_t end = text.find(",\n  \"", start);
  // The last key has no follower, so its value would run to the end of the text and include the
  // closing brace of the document.
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(GoldenProject, PatternsClipsAndAutomation) {
  // One save serves both checks. The other top-level keys are left to the two whole-file tests
  // above.
  const std::string text = saved_bytes(arrangement_document());
  EXPECT_EQ(top_level_value(text, "patterns"), R"([
    {
      "automation": {
        "fx_param": {
          "points": []
        },
        "volume": {
          "points": [
            {
              "beat": 0.0,
              "value": 0.25
            },
            {
              "beat": 2.5,
              "value": 1.0
            }
          ]
        }
      },
      "bars": [
        {
          "beats_per_bar": 7,
          "head_rhythms": [
            {
              "children": [],
              "divisions": 1,
              "pan": 0.0,
              "sample_id": null,
              "volume": 1.0
            }
          ],
          "note_value": 8,
          "notes": [
            {
              "duration": 0.5,
              "note": 12,
              "pan": -0.5,
              "sample_id": 3,
              "start_beat": 1.0,
              "start_offset_ticks": 960.0,
              "volume": 0.75
            }
          ],
          "tuning": null
        }
      ],
      "color": [
        1,
        2,
        3
      ],
      "free_length_beats": 6.5,
      "id": 7,
      "instrument_id": 4,
      "length_mode": "FreeLength",
      "name": "Free",
      "tuning": {
        "EqualDivisions": {
          "divisions": 19,
          "offset": -2
        }
      }
    }
  ])");
  EXPECT_EQ(top_level_value(text, "playlist"), R"({
    "audio_clips": [
      {
        "fade_in_beats": 0.5,
        "fade_out_beats": 1.5,
        "length_beats": 3.5,
        "name": "Take",
        "repeat": true,
        "sample_id": 5,
        "start_beat": 8.0,
        "track_index": 2,
        "trim_offset_beats": 0.25,
        "volume": 0.5,
        "volume_envelope": {
          "points": [
            {
              "beat": 1.0,
              "value": 0.125
            }
          ]
        }
      }
    ],
    "automation": {
      "lanes": [
        {
          "lane": {
            "points": [
              {
                "beat": 4.0,
                "value": 0.5
              }
            ]
          },
          "name": "Lead level",
          "target": {
            "instrument_volume": {
              "instrument_id": 3
            }
          }
        },
        {
          "lane": {
            "points": []
          },
          "name": "Cutoff",
          "target": {
            "plugin_param": {
              "instrument_id": 1,
              "param_id": 300,
              "slot_index": 2
            }
          }
        }
      ]
    },
    "clips": [],
    "lane_count": 4,
    "lane_time_sigs": [],
    "start_beat": 0.0,
    "time_sig_markers": []
  })");
}

}  // namespace
}  // namespace quorindel::project
