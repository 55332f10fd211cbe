/*
 * Turns an export or bounce request into render passes, and works out where a bounced instrument's
 * audio goes on the playlist. A stem export builds one list of targets, the mixdown first, and
 * hands it over in a single call; the other requests are one pass each. Stem names go through a
 * small UTF-8 decoder that reduces them to plain ASCII file names. The clip test that decides
 * whether an instrument has anything to bounce also picks the clip that sets the placement.
 */
#include "render/export.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "render/arrangement_end.hpp"
#include "render/offline_renderer.hpp"

namespace quorindel::render {

namespace {

// Unicode white space (the characters with the White_Space property).
bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 character at `i` (an invalid byte counts as one
// character of its own, never white space); returns its length.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  char32_t c = b0;
  if (b0 >= 0xF0 && b0 < 0xF8) {
    len = 4;
    c = b0 & 0x07;
  } else if (b0 >= 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0x80) {
    // A continuation byte with no lead byte before it.
    out = 0xFFFD;
    return 1;
  }
  // Bytes from 0xF8 up took the three-byte branch above and are rejected here, as is a sequence
  // cut off by the end of the text.
  if (b0 >= 0xF8 || i + len > s.size()) {
    out = 0xFFFD;
    return 1;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // Using up just one byte lets decoding resume at the next one, so a valid character after a
    // broken sequence is kept.
    if ((b & 0xC0) != 0x80) {
      out = 0xFFFD;
      return 1;
    }
    // Each continuation byte adds six bits: 0xC3 0xBC starts as 0x03 and becomes 0xFC.
    c = (c << 6) | (b & 0x3F);
  }
  out = c;
  return len;
}

// The result is a view into the argument, so the text must outlive it.
std::string_view trim_unicode_space(std::string_view s) {
  // Leading.
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t c = 0;
    const std::size_t len = decode_at(s, begin, c);
    if (!is_unicode_space(c)) break;
    begin += len;
  }
  // Trailing: walk forward remembering the end of the last non-space character.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    char32_t c = 0;
    const std::size_t len = decode_at(s, i, c);
    i += len;
    if (!is_unicode_space(c)) end = i;
  }
  return s.substr(begin, end - begin);
}

bool keeps(char32_t c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ' ';
}

const model::Pattern* first_pattern(const model::SequencerState& doc, std::size_t id) noexcept {
  return doc.pattern_by_id(id);
}

// A clip whose pattern is missing, or whose pattern has no instrument, does not count as playing.
bool clip_plays(const model::SequencerState& doc, const model::PatternClip& clip, std::uint64_t instrument_id) {
  const model::Pattern* pattern = first_pattern(doc, clip.pattern_id);
  return pattern != nullptr && pattern->instrument_id == instrument_id;
}

}  // namespace

std::string sanitize_stem_label(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.empty()) return "Untitled";
  std::string mapped;
  mapped.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    char32_t c = 0;
    i += decode_at(trimmed, i, c);
    // One '_' per decoded character, not per byte. The kept characters are ASCII, so the cast
    // loses nothing.
    mapped.push_back(keeps(c) ? static_cast<char>(c) : '_');
  }
  std::string folded;
  folded.reserve(mapped.size());
  for (char c : mapped) {
    if (c == ' ' && !folded.empty() && folded.back() == ' ') continue;
    folded.push_back(c);
  }
  return std::string(trim_unicode_space(folded));
}

std::string stem_file_name(std::string_view base, std::uint64_t number, std::string_view instrument_name) {
  // The number is padded to at least two digits: 3 gives "03" and 100 stays "100".
  return fmt::format("{} - Stem {:02} - {}.wav", sanitize_stem_label(base), number,
                     sanitize_stem_label(instrument_name));
}

BounceResult bounce_with_options(const model::SequencerState& doc, const audio::SampleLibrary& library,
                                 const std::filesystem::path& path, const ExportOptions& options,
                                 BounceProgress* progress, const RenderPlugins& plugins) {
  if (!options.stems) {
    // No instrument id means the full mix, and the pass is number 0 of 1.
    return render_mixdown(doc, library, path, std::nullopt, options.tail_seconds, options.apply_limiter, progress,
                          RenderPass{0, 1}, plugins);
  }
  std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent; the stems then go to the current directory.
  if (folder.empty()) folder = ".";
  std::string base = "bounce";
  if (path.has_filename()) {
    std::string stem = path.stem().string();
    // The base name must be UTF-8 for the label code; other bytes leave the name "bounce".
    if (core::is_valid_utf8(stem)) base = std::move(stem);
  }
  // The mixdown, then one stem per instrument, with one loading of the
  // plug-ins for them all.
  std::vector<RenderTarget> targets;
  targets.reserve(doc.instruments.size() + 1);
  targets.push_back({path, std::nullopt});
  for (std::size_t i = 0; i < doc.instruments.size(); ++i) {
    const model::Instrument& inst = doc.instruments[i];
    // The position in the name keeps two instruments with the same name from writing to the same
    // file.
    targets.push_back({folder / stem_file_name(base, i + 1, inst.name), inst.id});
  }
  return render_passes(doc, library, targets, options.tail_seconds, options.apply_limiter, progress, plugins);
}

BounceResult bounce_instrument_to_wav(const model::SequencerState& doc, const audio::SampleLibrary& library,
                                      std::uint64_t instrument_id, const std::filesystem::path& path,
                                      const ExportOptions& options, BounceProgress* progress,
                                      const RenderPlugins& plugins) {
  // Both checks come before the render call, so these failures do not touch the file at the path.
  if (doc.instrument_by_id(instrument_id) == nullptr) {
    return core::Failure{fmt::format("Instrument {} not found", instrument_id)};
  }
  const auto& clips = doc.playlist.clips;
  if (std::none_of(clips.begin(), clips.end(),
                   [&](const model::PatternClip& c) { return clip_plays(doc, c, instrument_id); })) {
    return core::Failure{"No playlist patterns use this instrument"};
  }
  return render_mixdown(doc, library, path, instrument_id, options.tail_seconds, false, progress, RenderPass{0, 1},
                        plugins, RenderStage::BeforeMaster);
}

BouncePlacement instrument_bounce_placement(const model::SequencerState& doc, const audio::SampleLibrary& library,
                                            std::uint64_t instrument_id) {
  BouncePlacement placement;
  const model::PatternClip* earliest = nullptr;
  for (const auto& clip : doc.playlist.clips) {
    if (!clip_plays(doc, clip, instrument_id)) continue;
    if (earliest == nullptr || clip.start_beat < earliest->start_beat) earliest = &clip;
  }
  if (earliest != nullptr) {
    placement.lane = earliest->track_index;
    placement.start_beat = earliest->start_beat;
  } else {
    // An id that is not in the list is placed as if it were the first instrument.
    const std::uint64_t position = model::instrument_index_by_id(doc.instruments, instrument_id).value_or(0);
    std::uint64_t used = 0;
    // Tells an empty playlist, which uses no lanes, from one whose clips all sit on lane 0 and use
    // one.
    bool any = false;
    for (const auto& c : doc.playlist.clips) {
      used = std::max<std::uint64_t>(used, c.track_index);
      any = true;
    }
    for (const auto& c : doc.playlist.audio_clips) {
      used = std::max<std::uint64_t>(used, c.track_index);
      any = true;
    }
    // Turns the highest lane index into a lane count; the largest value is left alone because
    // adding one would wrap to 0.
    if (any) used = used == UINT64_MAX ? used : used + 1;
    std::uint64_t lanes = std::max<std::uint64_t>(doc.playlist.lane_count, used);
    lanes = std::clamp<std::uint64_t>(lanes, model::kMinShownLanes, model::kMaxLanes);
    // With a lane count of 2 and the highest clip on lane 5, six lanes are in use, and the
    // instrument at position 7 goes to lane 7 % 6 = 1.
    placement.lane = position % lanes;
    placement.start_beat = 0.0f;
  }
  const double end = playlist_end_beat(doc.playlist.clips, doc.patterns, doc.playlist.audio_clips,
                                       library.samples(), doc.bpm);
  placement.trim_offset_beats = placement.start_beat;
  // A start at beat 8 and an end at beat 24 give 16 beats. The lower bound of 1 also covers an end
  // that is not past the start.
  placement.length_beats = static_cast<float>(std::fmax(end - static_cast<double>(placement.start_beat), 1.0));
  return placement;
}

}  // namespace quorindel::render
