#pragma once
// The WAV exports and bounces that render jobs and the shell start, each made
// of render passes (render/offline_renderer.hpp):
//
//   bounce_with_options(doc, library, "out/song.wav", {.tail_seconds = 2, .stems = true}, progress);
//     // out/song.wav, then out/song - Stem 01 - Kick.wav, out/song - Stem 02 - Lead _2.wav
//   bounce_instrument_to_wav(doc, library, 3, "inst_3_1700000000000.wav", options, progress);
//   BouncePlacement where = instrument_bounce_placement(doc, library, 3);   // lane, start, length
//
// sanitize_stem_label: trims white space, "Untitled" when nothing is left,
// keeps ASCII letters and digits, '-', '_' and ' ' and turns every other
// character into one '_', folds runs of spaces into one, trims again.
// "  Lead  Synth #2 " -> "Lead Synth _2"; "Bass/Sub" -> "Bass_Sub"; "Über" -> "_ber".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "audio/sample_library.hpp"
#include "model/sequencer_state.hpp"
#include "render/bounce_progress.hpp"
#include "render/render_plugins.hpp"

namespace quorindel::render {

// The options of a WAV render (the File menu's fields).
struct ExportOptions {
  float tail_seconds = 0.0f;   // extra render tail in seconds
  bool stems = false;          // also write one stem file per instrument
  bool apply_limiter = false;  // soft limiter on every written file
};

// Where the audio clip of a bounced instrument goes on the playlist. The
// bounce is rendered from beat 0, so the clip skips the beats before its
// start: every note sounds at the beat where it played.
struct BouncePlacement {
  std::uint64_t lane = 0;     // track_index
  float start_beat = 0.0f;
  float length_beats = 0.0f;
  float trim_offset_beats = 0.0f;  // = start_beat
  friend bool operator==(const BouncePlacement&, const BouncePlacement&) = default;
};

std::string sanitize_stem_label(std::string_view text);

// "{base} - Stem {number:02} - {name}.wav", both labels sanitised.
std::string stem_file_name(std::string_view base, std::uint64_t number, std::string_view instrument_name);

// The full mixdown to `path` and, with `stems`, one file per instrument beside
// it (pass count = instruments + 1). Cancelling between stems gives "Export
// cancelled" and keeps the files already written.
BounceResult bounce_with_options(const model::SequencerState& doc, const audio::SampleLibrary& library,
                                 const std::filesystem::path& path, const ExportOptions& options,
                                 BounceProgress* progress,
                                 const RenderPlugins& plugins = *builtin_render_plugins());

// One instrument on its own ("Instrument {} not found"; "No playlist patterns
// use this instrument" when no placed clip's pattern names it), taken before
// the master stage (RenderStage::BeforeMaster: no master rack, master volume
// or limiter, whatever options.apply_limiter says), from beat 0.
BounceResult bounce_instrument_to_wav(const model::SequencerState& doc, const audio::SampleLibrary& library,
                                      std::uint64_t instrument_id, const std::filesystem::path& path,
                                      const ExportOptions& options, BounceProgress* progress,
                                      const RenderPlugins& plugins = *builtin_render_plugins());

// The earliest clip playing the instrument gives lane and start (the earliest
// in list order among equal starts); without one the start is 0 and the lane
// the instrument's position modulo the shown lanes (at least 4, at most 128).
// Length = max(end - start, 1) with the arrangement end at the stored bpm;
// the trim is the start.
BouncePlacement instrument_bounce_placement(const model::SequencerState& doc, const audio::SampleLibrary& library,
                                            std::uint64_t instrument_id);

}  // namespace quorindel::render
