#pragma once
// Reading WAV files into mono samples.
//
//   auto s = load_wav("assets/kick.wav");
//   if (!s) show_status(s.error());        // exact text for the user
//   else library.add(std::move(*s));
//
// Accepted: RIFF/WAVE files (plain or WAVE_FORMAT_EXTENSIBLE) holding integer
// PCM of 8, 16, 24 or 32 bits or 32-bit IEEE float, any channel count and any
// sample rate (nothing is resampled). Conversion to float, in file order:
//   8-bit   (stored unsigned, read as signed -128..127): value * 2^-7
//            (byte 0x80 -> 0.0, byte 0x00 -> -1.0)
//   16-bit  value * 2^-15
//   24-bit  value / 2^23   (0x7FFFFF -> 8388607 / 8388608)
//   32-bit  value / 2^31
//   float   the value itself, not clamped
// Several channels are averaged per frame: (32767, -32768) in 16-bit stereo
// gives (32767/32768 - 1) / 2 = -0.0000152587890625. A final incomplete frame
// is summed the same way and still divided by the channel count: seven samples
// in a three-channel file give three samples, the last being sample 7 / 3.
//
// Failure texts ({} is the path):
//   "Audio file not found: {} — check the path or use Assets → Rescan"
//   "Cannot open WAV {}: {reason}"   not RIFF/WAVE, malformed or unsupported
//                                    format chunk, float other than 32-bit
//                                    (64-bit float is refused), or the decoder
//                                    refused the file
//   "Unsupported WAV bit depth ({}-bit) in {} — use 8/16/24/32-bit PCM or float"
//                                    integer samples of any other width
//   "{reason}"                       the data ends early or cannot be read
//   "WAV file is empty (no samples): {}"

#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "model/sample.hpp"

namespace quorindel::audio {

// A mono sample named after the file (see sample_name_for_path), at the
// file's own rate.
core::Result<model::Sample> load_wav(const std::filesystem::path& path);

// The name a sample loaded from `path` gets: the file stem ("kick" for
// "drums/kick.wav", ".hidden" for ".hidden"), with bytes that are not UTF-8
// replaced by U+FFFD; "sample" when the path names no file ("", "/", "a/..").
std::string sample_name_for_path(const std::filesystem::path& path);

}  // namespace quorindel::audio
