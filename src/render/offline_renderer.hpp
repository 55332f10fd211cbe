#pragma once
// render_mixdown: one render pass. It renders the document's arrangement
// faster than real time into one WAV file (48000 Hz, stereo, 16-bit PCM):
// the whole mix, or one instrument soloed (a stem or an instrument bounce).
// It works on the caller's copies of the document and sample library, builds
// its own mixer, racks, plug-in processors and sources, and never touches the
// live engine, so playback and a render can run at once.
//
//   auto r = render_mixdown(doc, library, "song.wav", std::nullopt, 2.0f, false, progress.get(), 0, 1);
//   if (!r) show(r.error());
//
// Length: end = playlist_end_beat at bpm = max(doc.bpm, 1) (the one tempo of
// the whole render); tail = max(round(tail_seconds x 48000), effect tail, 12000)
// frames, where the effect tail is the longest of every enabled Delay
// (delay_ms / 1000 s) and Reverb (room_size x 2.5 + 0.5 s) with mix > 0.01 on
// any chain (muted instruments too); total = ceil(end x samples per beat) +
// tail. At 120 BPM an arrangement ending at beat 8 with a 2 s tail renders
// 192000 + 96000 = 288000 frames.
//
// The pass plays like live playback: notes as render/note_events.hpp gives
// them, pattern and playlist automation every 256 frames (effect automation
// every 1024), the playlist's audio clips through the mixer's clip layer
// (full mixdown only; stems and bounces carry no audio clips). Channel flags:
// a full mixdown mutes muted and frozen instruments (a frozen instrument's
// clip plays it) and ignores the document's solo flags; with a solo
// instrument every other instrument is muted and a muted solo instrument is
// silent. Muted instruments still play their notes into their inputs, so a
// side-chain keyed on any instrument, bus or the master hears the same key in
// a stem as in the mixdown; only notes of patterns without an instrument stay
// out of a solo pass.
//
// Plug-ins: before the first block the pass loads its own instances of every
// enabled plug-in instrument and insert slot through `plugins` (the phase
// reads "Loading plug-ins… {done}/{count}"; cancelling is seen between
// loads). What cannot be loaded is left out (a pass-through stub in an insert
// slot, a silent instrument) and its slot label is added to the progress's
// left-out list, so the job can say "Rendered without: {names}".
//
// Stage: RenderStage::Master writes the master output (master rack, master
// volume and its automation lane, the output stage with the limiter when
// asked); RenderStage::BeforeMaster writes what enters the master rack (every
// channel, bus and send return, never the limiter), so that a bounce or
// freeze played back through the master sounds like the instrument did.
//
// Output stage per channel: with the limiter y = x / (1 + 1.5|x|) within
// +-0.99, without it y = x within +-1; the sample is y x 32767 truncated
// toward zero. 1.0 -> 32767, or 13106 with the limiter; 0.5 -> 16383 / 9362.
//
// The file is written beside the target under a temporary name and renamed
// over it when complete: a cancelled or failed pass leaves any previous file
// at the path untouched. Failures: "Playlist is empty — nothing to bounce"
// and "Arrangement too long to render" (more than a day of audio) before any
// file is made; "Export cancelled" when the progress's cancel flag is seen;
// the WAV writer's texts for input and output errors.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "audio/sample_library.hpp"
#include "model/sequencer_state.hpp"
#include "render/bounce_progress.hpp"
#include "render/render_plugins.hpp"

namespace quorindel::render {

inline constexpr std::uint32_t kRenderSampleRate = 48000;
inline constexpr std::uint64_t kMinTailFrames = 12000;            // 0.25 s
inline constexpr std::uint64_t kProgressIntervalFrames = 4096;
inline constexpr std::uint64_t kAutomationIntervalFrames = 256;
inline constexpr std::uint64_t kEffectAutomationIntervalFrames = 1024;
inline constexpr std::uint64_t kMaxRenderFrames = std::uint64_t{24} * 3600 * kRenderSampleRate;  // one day

inline constexpr const char* kEmptyPlaylistText = "Playlist is empty — nothing to bounce";
inline constexpr const char* kTooLongText = "Arrangement too long to render";
inline constexpr const char* kCancelledText = "Export cancelled";

// Where a pass takes its output (see the header comment).
enum class RenderStage {
  Master,
  BeforeMaster,
};

// Where a pass sits in its job: pass `index` (0-based) of `count`.
struct RenderPass {
  std::uint64_t index = 0;
  std::uint64_t count = 1;
};

// The longest effect tail in seconds (see the header comment); 0 when none.
double effect_tail_seconds(const model::SequencerState& doc) noexcept;

// The frame counts of a pass.
struct RenderLength {
  double end_beat = 0.0;
  double samples_per_beat = 0.0;
  std::uint64_t end_frames = 0;
  std::uint64_t tail_frames = 0;
  std::uint64_t total_frames = 0;
};
// Fails with kEmptyPlaylistText or kTooLongText.
core::Result<RenderLength> render_length(const model::SequencerState& doc, const audio::SampleLibrary& library,
                                         float tail_seconds);

// One channel value through the output stage.
std::int16_t output_sample(float x, bool apply_limiter) noexcept;

// The phase text of a pass: "Rendering stem {}/{}" (index + 1, count) when
// count > 1, else "Rendering mixdown".
std::string render_phase_text(RenderPass pass);

BounceResult render_mixdown(const model::SequencerState& doc, const audio::SampleLibrary& library,
                            const std::filesystem::path& path, std::optional<std::uint64_t> solo_instrument,
                            float tail_seconds, bool apply_limiter, BounceProgress* progress,
                            RenderPass pass = {}, const RenderPlugins& plugins = *builtin_render_plugins(),
                            RenderStage stage = RenderStage::Master);

// One file of a job of several passes: where it goes and the instrument it
// hears alone (none: the whole mix).
struct RenderTarget {
  std::filesystem::path path;
  std::optional<std::uint64_t> solo_instrument;
};

// A job of passes over one document (a mixdown and its stems): each target
// rendered as render_mixdown renders it, pass i of targets.size(), but with
// one set of plug-in instances loaded before the first pass ("Loading
// plug-ins… {done}/{count}" once) and reused by every pass, settled between
// passes (notes ended, run on silence until quiet) so that each pass sounds
// as a pass of its own would. Stops at the first pass that fails or is
// cancelled, leaving the files of the passes before it.
BounceResult render_passes(const model::SequencerState& doc, const audio::SampleLibrary& library,
                           std::span<const RenderTarget> targets, float tail_seconds, bool apply_limiter,
                           BounceProgress* progress, const RenderPlugins& plugins = *builtin_render_plugins(),
                           RenderStage stage = RenderStage::Master);

}  // namespace quorindel::render
