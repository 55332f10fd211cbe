// [SECTION] text helpers
// [SECTION] RIFF layout probe
// [SECTION] sample conversion
// [SECTION] load_wav
//
// The file is read in two steps: a small RIFF walk of our own reads the format
// chunk and the position and size of the data chunk (what the decision to
// accept a file needs and what libsndfile does not report: the exact bit depth,
// the float width, a data chunk cut short, a final incomplete frame), then
// libsndfile decodes the whole frames. The probe is authoritative for how many
// samples there are.
#include "audio/wav_loader.hpp"

#include <sndfile.h>

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/utf8_lossy.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace quorindel::audio {

namespace {

// [SECTION] text helpers ------------------------------------------------------

std::string display_path(const std::filesystem::path& path) { return core::utf8_lossy(platform::path_text(path)); }

// [SECTION] RIFF layout probe -------------------------------------------------

enum class Encoding { Pcm, Float };

struct WavLayout {
  Encoding encoding = Encoding::Pcm;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t block_align = 0;
  std::uint32_t container_bytes = 0;  // bytes per sample in a frame
  std::uint32_t bits = 0;             // bits the header names (extensible: valid bits)
  std::uint64_t whole_frames = 0;     // complete frames in the data chunk
  std::vector<std::uint8_t> tail;     // bytes of the final incomplete frame, whole samples only
  std::optional<std::string> cut_short;  // the data chunk ends past the end of the file
};

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool read_exact(std::FILE* f, void* out, std::size_t n) { return std::fread(out, 1, n, f) == n; }

// 64-bit positions: files past 2 GiB seek like any other.
bool seek_to(std::FILE* f, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::optional<std::uint64_t> file_size(std::FILE* f) {
  if (::fseeko(f, 0, SEEK_END) != 0) return std::nullopt;
  const off_t end = ::ftello(f);
  if (end < 0 || ::fseeko(f, 0, SEEK_SET) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

// A chunk id for messages: printable ASCII as it is, anything else as '?'.
std::string chunk_name(const std::uint8_t* id) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?');
  return out;
}

bool is_chunk(const std::uint8_t* id, const char (&name)[5]) {
  return id[0] == name[0] && id[1] == name[1] && id[2] == name[2] && id[3] == name[3];
}

// The most channels a file may have (the decoder's own limit as well).
constexpr std::uint16_t kMaxWavChannels = 1024;

constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// Bytes 2..15 of the KSDATAFORMAT_SUBTYPE GUIDs; bytes 0..1 hold the format tag.
constexpr std::array<std::uint8_t, 14> kGuidTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads the format chunk body into `layout`. Returns the reason on failure.
std::optional<std::string> parse_fmt(const std::vector<std::uint8_t>& body, WavLayout& layout) {
  if (body.size() < 16) return fmt::format("malformed fmt chunk ({} bytes, at least 16 expected)", body.size());
  std::uint16_t tag = le16(&body[0]);
  layout.channels = le16(&body[2]);
  layout.sample_rate = le32(&body[4]);
  layout.block_align = le16(&body[12]);
  const std::uint16_t bits_field = le16(&body[14]);
  std::uint32_t bits = bits_field;
  if (tag == kTagExtensible) {
    if (body.size() < 40 || le16(&body[16]) < 22) return std::string("malformed extensible fmt chunk");
    const std::uint16_t valid = le16(&body[18]);
    if (valid > bits_field) {
      return fmt::format("malformed fmt chunk: {} valid bits in a {}-bit container", valid, bits_field);
    }
    if (valid != 0) bits = valid;
    tag = le16(&body[24]);
    for (std::size_t i = 0; i < kGuidTail.size(); ++i) {
      if (body[26 + i] != kGuidTail[i]) return std::string("unsupported extensible sub-format");
    }
  }
  if (layout.channels == 0) return std::string("malformed fmt chunk: zero channels");
  if (layout.channels > kMaxWavChannels) {
    return fmt::format("too many channels ({}; at most {} are read)", layout.channels, kMaxWavChannels);
  }
  if (tag == kTagFloat) {
    if (bits_field != 32 || bits != 32) {
      return fmt::format("unsupported float width ({}-bit); only 32-bit float is read", bits_field);
    }
    layout.encoding = Encoding::Float;
  } else if (tag == kTagPcm) {
    if (bits == 0) return std::string("malformed fmt chunk: zero bits per sample");
    layout.encoding = Encoding::Pcm;
  } else {
    return fmt::format("unsupported format tag 0x{:04x}", tag);
  }
  layout.bits = bits;
  layout.container_bytes = (bits_field + 7u) / 8u;
  if (layout.block_align != layout.channels * layout.container_bytes) {
    return fmt::format("malformed fmt chunk: block align {} does not fit {} channels of {}-bit samples",
                       layout.block_align, layout.channels, bits_field);
  }
  return std::nullopt;
}

// After the data chunk: walks the chunks that follow and refuses a second
// data chunk (the decoder would read that one while the probe counted the
// first). A chunk running past the end of the file ends the walk.
std::optional<std::string> check_no_second_data(std::FILE* f, std::uint64_t position, std::uint64_t size) {
  while (position + 8 <= size) {
    std::array<std::uint8_t, 8> head{};
    if (!seek_to(f, position) || !read_exact(f, head.data(), head.size())) return std::nullopt;
    if (is_chunk(head.data(), "data")) return std::string("malformed file: a second data chunk");
    const std::uint32_t chunk = le32(&head[4]);
    position += 8 + std::uint64_t{chunk} + (chunk & 1u);
  }
  return std::nullopt;
}

// Walks the RIFF chunks up to the data chunk, then checks the rest of the
// file. Every position is 64-bit. Failure: the reason alone.
core::Result<WavLayout> probe_layout(std::FILE* f) {
  const std::optional<std::uint64_t> total = file_size(f);
  if (!total) return core::Failure{"cannot seek in the file"};
  std::array<std::uint8_t, 12> riff{};
  if (!read_exact(f, riff.data(), riff.size()) || !is_chunk(riff.data(), "RIFF")) {
    return core::Failure{"no RIFF tag found"};
  }
  if (!is_chunk(riff.data() + 8, "WAVE")) return core::Failure{"no WAVE tag found"};
  WavLayout layout;
  bool have_fmt = false;
  std::uint64_t position = riff.size();
  for (;;) {
    std::array<std::uint8_t, 8> head{};
    if (!seek_to(f, position) || !read_exact(f, head.data(), head.size())) {
      return core::Failure{"no data chunk found"};
    }
    const std::uint32_t size = le32(&head[4]);
    const std::uint64_t start = position + 8;
    const std::uint64_t present = *total - start;
    if (is_chunk(head.data(), "data")) {
      if (!have_fmt) return core::Failure{"no fmt chunk found before the data chunk"};
      if (present < size) {
        // Reported only after the format checks, as a read error.
        layout.cut_short = fmt::format("unexpected end of file: the data chunk holds {} bytes but only {} are present",
                                       size, present);
        return layout;
      }
      if (auto second = check_no_second_data(f, start + size + (size & 1u), *total)) {
        return core::Failure{std::move(*second)};
      }
      layout.whole_frames = size / layout.block_align;
      const std::uint32_t tail_bytes = size % layout.block_align;
      const std::uint32_t tail_samples = tail_bytes / layout.container_bytes;
      layout.tail.resize(static_cast<std::size_t>(tail_samples) * layout.container_bytes);
      if (!layout.tail.empty()) {
        const std::uint64_t tail_at = start + layout.whole_frames * layout.block_align;
        if (!seek_to(f, tail_at) || !read_exact(f, layout.tail.data(), layout.tail.size())) {
          return core::Failure{"cannot read the end of the data chunk"};
        }
      }
      return layout;
    }
    if (present < size) {
      return core::Failure{fmt::format("malformed file: the '{}' chunk ({} bytes) runs past the end of the file",
                                       chunk_name(head.data()), size)};
    }
    if (is_chunk(head.data(), "fmt ")) {
      if (have_fmt) return core::Failure{"malformed file: a second fmt chunk"};
      if (size > 4096) return core::Failure{fmt::format("malformed fmt chunk ({} bytes)", size)};
      std::vector<std::uint8_t> body(size);
      if (!read_exact(f, body.data(), body.size())) return core::Failure{"malformed fmt chunk: cut short"};
      if (auto reason = parse_fmt(body, layout)) return core::Failure{std::move(*reason)};
      have_fmt = true;
    }
    position = start + size + (size & 1u);
  }
}

// [SECTION] sample conversion -------------------------------------------------

// Integer samples arrive left-justified in 32 bits (value << (32 - bits)), so
// one factor serves every width: x * 2^-31 == value * 2^-(bits - 1), exactly.
constexpr float kLeftJustifiedScale = 1.0f / 2147483648.0f;

// One whole sample of the final incomplete frame, from its little-endian bytes.
float convert_tail_sample(const WavLayout& layout, const std::uint8_t* p) {
  if (layout.encoding == Encoding::Float) {
    return std::bit_cast<float>(le32(p));
  }
  std::uint32_t u = 0;
  switch (layout.container_bytes) {
    case 1: u = static_cast<std::uint32_t>(p[0] ^ 0x80u) << 24; break;  // unsigned on disk
    case 2: u = static_cast<std::uint32_t>(le16(p)) << 16; break;
    case 3: u = (static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                 (static_cast<std::uint32_t>(p[2]) << 16)) << 8;
      break;
    default: u = le32(p); break;
  }
  return static_cast<float>(static_cast<std::int32_t>(u)) * kLeftJustifiedScale;
}

struct SndCloser {
  void operator()(SNDFILE* f) const noexcept { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndCloser>;

int expected_subtype(const WavLayout& layout) {
  if (layout.encoding == Encoding::Float) return SF_FORMAT_FLOAT;
  switch (layout.container_bytes) {
    case 1: return SF_FORMAT_PCM_U8;
    case 2: return SF_FORMAT_PCM_16;
    case 3: return SF_FORMAT_PCM_24;
    default: return SF_FORMAT_PCM_32;
  }
}

// Decodes `frames` whole frames, averaging the channels, into `out`.
// Failure: the decoder's reason alone.
template <class T, class ReadFn, class ToFloat>
std::optional<std::string> decode_frames(SNDFILE* file, const WavLayout& layout, ReadFn read, ToFloat to_float,
                                         std::vector<float>& out) {
  const std::size_t channels = layout.channels;
  // About 64 Ki samples per block, whatever the channel count.
  const auto kBlockFrames = static_cast<sf_count_t>(std::max<std::size_t>(1, std::size_t{65536} / channels));
  std::vector<T> block(static_cast<std::size_t>(kBlockFrames) * channels);
  const float divisor = static_cast<float>(channels);
  std::uint64_t left = layout.whole_frames;
  while (left > 0) {
    const sf_count_t want = left < static_cast<std::uint64_t>(kBlockFrames) ? static_cast<sf_count_t>(left)
                                                                           : kBlockFrames;
    const sf_count_t got = read(file, block.data(), want);
    if (got != want) {
      const int err = sf_error(file);
      if (err != SF_ERR_NO_ERROR) return std::string(sf_error_number(err));
      return fmt::format("unexpected end of the sample data ({} of {} frames read)",
                         layout.whole_frames - left + static_cast<std::uint64_t>(got > 0 ? got : 0),
                         layout.whole_frames);
    }
    const T* p = block.data();
    if (channels == 1) {
      for (sf_count_t i = 0; i < got; ++i) out.push_back(to_float(p[i]));
    } else {
      for (sf_count_t i = 0; i < got; ++i, p += channels) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += to_float(p[c]);
        out.push_back(sum / divisor);
      }
    }
    left -= static_cast<std::uint64_t>(got);
  }
  return std::nullopt;
}

}  // namespace

// [SECTION] load_wav ----------------------------------------------------------

std::string sample_name_for_path(const std::filesystem::path& path) {
  // The last component that names something: trailing separators and "." are
  // skipped; ".." or nothing at all leaves no stem.
  std::filesystem::path last;
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last.empty() || last == "..") return "sample";
  // Its bytes on Linux, UTF-8 on Windows (path.string() would go through the
  // ANSI code page there).
  const std::string stem = platform::path_text(last.stem());
  if (stem.empty()) return "sample";
  return core::utf8_lossy(stem);
}

core::Result<model::Sample> load_wav(const std::filesystem::path& path) {
  const std::string shown = display_path(path);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return core::Failure{fmt::format("Audio file not found: {} — check the path or use Assets → Rescan", shown)};
  if (std::filesystem::is_directory(status)) {
    return core::Failure{fmt::format("Cannot open WAV {}: {}", shown,
                                     std::make_error_code(std::errc::is_a_directory).message())};
  }

  WavLayout layout;
  {
    errno = 0;
    File file(platform::open_c_file(path, "rb"));
    if (!file) {
      const std::string reason = std::error_code(errno, std::generic_category()).message();
      return core::Failure{fmt::format("Cannot open WAV {}: {}", shown, reason)};
    }
    auto probed = probe_layout(file.get());
    if (!probed) return core::Failure{fmt::format("Cannot open WAV {}: {}", shown, probed.error())};
    layout = std::move(*probed);
  }

  if (layout.encoding == Encoding::Pcm && layout.bits != 8 && layout.bits != 16 && layout.bits != 24 &&
      layout.bits != 32) {
    return core::Failure{fmt::format("Unsupported WAV bit depth ({}-bit) in {} — use 8/16/24/32-bit PCM or float",
                                     layout.bits, shown)};
  }
  if (layout.cut_short) return core::Failure{std::move(*layout.cut_short)};
  if (layout.whole_frames == 0 && layout.tail.empty()) {
    return core::Failure{fmt::format("WAV file is empty (no samples): {}", shown)};
  }

  std::vector<float> samples;
  samples.reserve(static_cast<std::size_t>(layout.whole_frames) + (layout.tail.empty() ? 0 : 1));
  if (layout.whole_frames > 0) {
    SF_INFO info{};
    #ifdef _WIN32
    SndFile file(sf_wchar_open(path.c_str(), SFM_READ, &info));
#else
    SndFile file(sf_open(path.c_str(), SFM_READ, &info));
#endif
    if (!file) return core::Failure{fmt::format("Cannot open WAV {}: {}", shown, sf_strerror(nullptr))};
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) ||
        (info.format & SF_FORMAT_SUBMASK) != expected_subtype(layout) || info.channels != layout.channels) {
      return core::Failure{fmt::format("Cannot open WAV {}: the decoder reads the format chunk differently", shown)};
    }
    std::optional<std::string> failed;
    if (layout.encoding == Encoding::Float) {
      failed = decode_frames<float>(file.get(), layout, sf_readf_float, [](float v) { return v; }, samples);
    } else {
      failed = decode_frames<int>(
          file.get(), layout, sf_readf_int,
          [](int v) { return static_cast<float>(v) * kLeftJustifiedScale; }, samples);
    }
    if (failed) return core::Failure{std::move(*failed)};
  }
  if (!layout.tail.empty()) {
    float sum = 0.0f;
    for (std::size_t at = 0; at < layout.tail.size(); at += layout.container_bytes) {
      sum += convert_tail_sample(layout, &layout.tail[at]);
    }
    samples.push_back(layout.channels == 1 ? sum : sum / static_cast<float>(layout.channels));
  }
  return model::Sample::from_mono(sample_name_for_path(path), std::move(samples), layout.sample_rate);
}

}  // namespace quorindel::audio
