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

std::string saved_bytes(const SequencerState& doc) {
  testing::TempDir dir;
  const auto path = dir / "golden.quorindel";
  const auto saved = save_state_to_path(path, doc);
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error());
  auto bytes = platform::read_file(path);
  return bytes ? std::move(bytes).value() : std::string();
}

SequencerState small_document() {
  SequencerState doc;
  doc.bpm = 140.5f;
  doc.master_volume = 0.7f;
  doc.next_pattern_id = 1;
  doc.next_instrument_id = 1;

  Pattern pattern;
  pattern.id = 0;
  pattern.name = "Intro \"é\"";
  PatternBar bar;
  bar.notes = {SequencedNote{-3, 0.5f, 0.0, 0.25f, 2, 0.8f, 0.0f}};
  bar.head_rhythms = {RhythmNode{}};
  pattern.bars = {bar};
  doc.patterns = {pattern};

  Instrument instrument;
  instrument.effects = {EffectModel{EffectKind::Gain{0.5f}, false, {}}};
  instrument.plugin_inserts = {HostedPlugin{"/p/Comp.clap", {}, true, false, 1.0f, {}, std::nullopt}};
  doc.instruments = {instrument};

  doc.playlist.clips = {PatternClip{0, 1, 4.0f, 4.0f, true}};
  doc.ui_settings = UiSettings{UiTheme::Dark, 1.0f, 0.8f, true};
  return doc;
}

TEST(GoldenProject, SmallDocument) {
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

}  // namespace
}  // namespace quorindel::project
