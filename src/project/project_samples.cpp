// [SECTION] sealing
// [SECTION] sample file bytes
// [SECTION] session memory of written files
// [SECTION] saving
// [SECTION] opening
#include "project/project_samples.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <openssl/evp.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "audio/wav_loader.hpp"
#include "core/json_lenient.hpp"
#include "core/json_record.hpp"
#include "core/utf8.hpp"
#include "core/utf8_lossy.hpp"
#include "dsp/clip_export.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"

namespace quorindel::project {

namespace fs = std::filesystem;

namespace {

// [SECTION] sealing ---------------------------------------------------------------

// How the sample files of one save are sealed: not at all, or like the
// project, under its passphrase and with its salt (one derived key for the
// project and all its sample files).
struct SampleSealing {
  std::optional<std::string_view> passphrase;
  ProjectSalt salt{};
  // Identifies the sealing in WrittenSampleFiles without keeping the
  // passphrase: "" for plain files, else a SHA-256 digest in hex.
  std::string fingerprint;
};

// The fingerprint of files sealed under `passphrase` with `salt` (none: a
// file whose salt could not be read).
std::string sealing_fingerprint(std::string_view passphrase, const std::optional<ProjectSalt>& salt) {
  std::string input("quorindel sample files\n");
  input += passphrase;
  input += '\n';
  if (salt) input.append(reinterpret_cast<const char*>(salt->data()), salt->size());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  std::string fingerprint;
  if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    fingerprint = "sealed";  // still tells sealed files from plain ones
  } else {
    for (unsigned int i = 0; i < length; ++i) fingerprint += fmt::format("{:02x}", digest[i]);
  }
  std::fill(input.begin(), input.end(), '\0');
  return fingerprint;
}

// The salt an encrypted save of the project at `path` seals with: the one
// given, else the project file's own (kept from save to save), else a new one.
core::Result<ProjectSalt> salt_for(const fs::path& path, const ProjectSaveOptions& options) {
  if (options.salt) return *options.salt;
  if (std::optional<ProjectSalt> kept = encrypted_file_salt(path)) return *kept;
  return new_project_salt();
}

core::Result<SampleSealing> sealing_for(const fs::path& path, const ProjectSaveOptions& options) {
  SampleSealing sealing;
  if (!options.encrypt || !options.passphrase) return sealing;
  core::Result<ProjectSalt> salt = salt_for(path, options);
  if (!salt) return core::Failure{salt.error()};
  sealing.passphrase = *options.passphrase;
  sealing.salt = *salt;
  sealing.fingerprint = sealing_fingerprint(*options.passphrase, sealing.salt);
  return sealing;
}

// The bytes stored for a sample file: the WAV itself, or sealed exactly as an
// encrypted project is, with the project's salt. (Files sealed earlier with a
// salt of their own still open: each file's header carries its salt.)
core::Result<std::string> seal_sample_file(std::string wav, const SampleSealing& sealing) {
  if (!sealing.passphrase) return wav;
  core::Result<std::string> sealed = encrypt_project(wav, *sealing.passphrase, sealing.salt);
  std::fill(wav.begin(), wav.end(), '\0');
  return sealed;
}

// [SECTION] sample file bytes -----------------------------------------------------

void put_u16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}
std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t get_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

constexpr std::uint16_t kFormatFloat = 3;
// "RIFF" size "WAVE", "fmt " 18 (cbSize 0), "fact" 4, "data" size.
constexpr std::size_t kFloatWavHeaderBytes = 12 + 8 + 18 + 8 + 4 + 8;  // 58

// A mono 32-bit IEEE float WAV of `sample`, little-endian.
core::Result<std::string> encode_float_wav(const model::Sample& sample) {
  const std::span<const float> frames = sample.view();
  const std::uint64_t data_bytes = std::uint64_t{frames.size()} * 4;
  if (data_bytes + kFloatWavHeaderBytes - 8 > 0xFFFFFFFFu) {
    return core::Failure{fmt::format("Sample too long to save as WAV: {}", sample.name)};
  }
  if (sample.sample_rate == 0 || sample.sample_rate > 0xFFFFFFFFu / 4) {
    return core::Failure{fmt::format("Cannot save sample {}: sample rate {} Hz", sample.name, sample.sample_rate)};
  }
  std::string out;
  out.reserve(kFloatWavHeaderBytes + static_cast<std::size_t>(data_bytes));
  out += "RIFF";
  put_u32(out, static_cast<std::uint32_t>(data_bytes + kFloatWavHeaderBytes - 8));
  out += "WAVEfmt ";
  put_u32(out, 18);
  put_u16(out, kFormatFloat);
  put_u16(out, 1);  // channels
  put_u32(out, sample.sample_rate);
  put_u32(out, sample.sample_rate * 4);  // byte rate
  put_u16(out, 4);                       // block align
  put_u16(out, 32);                      // bits
  put_u16(out, 0);                       // extension size
  out += "fact";
  put_u32(out, 4);
  put_u32(out, static_cast<std::uint32_t>(frames.size()));
  out += "data";
  put_u32(out, static_cast<std::uint32_t>(data_bytes));
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(data_bytes));
  static_assert(std::endian::native == std::endian::little, "sample files are written little-endian");
  if (!frames.empty()) std::memcpy(out.data() + at, frames.data(), static_cast<std::size_t>(data_bytes));
  return out;
}

// The samples of a mono 32-bit float WAV held in memory (what encode_float_wav
// writes; other chunks are skipped). nullopt for anything else.
std::optional<std::pair<std::vector<float>, std::uint32_t>> decode_float_wav(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
  std::optional<std::uint32_t> rate;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const std::size_t size = get_u32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (size > bytes.size() - body) return std::nullopt;
    if (id == "fmt ") {
      if (size < 16 || get_u16(bytes, body) != kFormatFloat || get_u16(bytes, body + 2) != 1 ||
          get_u16(bytes, body + 14) != 32) {
        return std::nullopt;
      }
      rate = get_u32(bytes, body + 4);
    } else if (id == "data") {
      if (!rate || *rate == 0 || size % 4 != 0 || size == 0) return std::nullopt;
      std::vector<float> samples(size / 4);
      std::memcpy(samples.data(), bytes.data() + body, size);
      return std::make_pair(std::move(samples), *rate);
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

std::string utf8_text(const fs::path& path) { return core::utf8_lossy(path.generic_string()); }
bool is_utf8(const fs::path& path) { return !core::first_invalid_utf8(path.generic_string()).has_value(); }

std::uintmax_t size_of(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? static_cast<std::uintmax_t>(-1) : size;
}

}  // namespace

// [SECTION] session memory of written files -----------------------------------------

std::optional<fs::path> WrittenSampleFiles::find(const std::shared_ptr<const std::vector<float>>& data,
                                                 const fs::path& folder, std::string_view sealing) const {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const Entry& e) { return e.data.expired(); });
  for (const Entry& e : entries_) {
    if (e.identity == data.get() && e.sealing == sealing && e.file.parent_path() == folder &&
        size_of(e.file) == e.bytes) {
      return e.file;
    }
  }
  return std::nullopt;
}

std::shared_ptr<const std::vector<float>> WrittenSampleFiles::data_of(const fs::path& file,
                                                                      std::string_view sealing) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.file == file && e.sealing == sealing && size_of(e.file) == e.bytes) {
      if (auto data = e.data.lock()) return data;
    }
  }
  return nullptr;
}

void WrittenSampleFiles::remember(const std::shared_ptr<const std::vector<float>>& data, const fs::path& file,
                                  std::string_view sealing) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.data.expired() || e.file == file; });
  entries_.push_back(Entry{data, data.get(), file, size_of(file), std::string(sealing)});
}

// [SECTION] saving ------------------------------------------------------------------

fs::path project_samples_folder(const fs::path& project_path) {
  fs::path stem = project_path.stem();
  if (stem.empty()) stem = "project";
  stem += " samples";
  return project_path.parent_path() / stem;
}

namespace {

// The part of `path` below `folder` (both absolute and normalised), or none.
std::optional<fs::path> below(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  const fs::path rel = path.lexically_relative(folder);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return rel;
}

fs::path normal_absolute(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::absolute(path).lexically_normal() : out;
}

// Whether the sample can be named by the file it came from: that file is
// still there and its path can be stored as text.
bool keeps_its_file(const model::Sample& sample) {
  if (!sample.source_path) return false;
  std::error_code ec;
  return fs::is_regular_file(*sample.source_path, ec) && is_utf8(*sample.source_path);
}

// Whether `file` lies directly in the "{stem} samples" folder of another
// project (a "{stem}.quorindel" or "{stem}.json" beside the folder; the
// autosave's too) rather than in `own_folder`: a file another save wrote,
// which a self-contained project does not lean on. A user's folder that only
// happens to be called "... samples" is not one.
bool in_other_samples_folder(const fs::path& file, const fs::path& own_folder) {
  constexpr std::string_view kSuffix = " samples";
  const fs::path parent = normal_absolute(file).parent_path();
  const std::string name = parent.filename().string();
  if (parent == own_folder || !name.ends_with(kSuffix)) return false;
  const std::string stem = name.substr(0, name.size() - kSuffix.size());
  std::error_code ec;
  for (const char* extension : {".quorindel", ".json"}) {
    if (fs::is_regular_file(parent.parent_path() / fs::u8path(stem + extension), ec)) return true;
  }
  return false;
}

// Picks the file in `folder` for an in-program sample and writes it unless
// it is already there: never a name used in this save, never a file holding
// other audio.
core::Result<fs::path> write_sample_file(const model::Sample& sample, const fs::path& folder,
                                         const SampleSealing& sealing, WrittenSampleFiles* written,
                                         std::set<std::string>& taken) {
  if (written) {
    if (auto known = written->find(sample.data, folder, sealing.fingerprint)) {
      taken.insert(known->filename().string());
      return *known;
    }
  }
  std::string base = dsp::sanitize_clip_name(sample.name);
  if (base.empty()) base = "sample";
  fs::path file;
  for (std::size_t n = 1;; ++n) {
    std::string name = n == 1 ? fmt::format("{}.wav", base) : fmt::format("{}_{}.wav", base, n);
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::error_code ec;
    if (taken.count(lowered) == 0 && !fs::exists(folder / name, ec) && !ec) {
      taken.insert(lowered);
      file = folder / name;
      break;
    }
  }
  core::Result<std::string> wav = encode_float_wav(sample);
  if (!wav) return core::Failure{wav.error()};
  core::Result<std::string> bytes = seal_sample_file(std::move(*wav), sealing);
  if (!bytes) return core::Failure{bytes.error()};
  std::error_code ignored;  // a folder that cannot be made fails the write below
  fs::create_directories(folder, ignored);
  if (auto wrote = platform::write_file_atomic(file, *bytes); !wrote) return core::Failure{wrote.error()};
  if (written) written->remember(sample.data, file, sealing.fingerprint);
  return file;
}

}  // namespace

core::Result<std::vector<SampleReference>> write_project_samples(const fs::path& project_path,
                                                                 const model::SequencerState& doc,
                                                                 const ProjectSamplesContext& context,
                                                                 const ProjectSaveOptions& options) {
  if (options.encrypt && (!options.passphrase || options.passphrase->empty())) {
    return core::Failure{"Encryption requires a passphrase"};
  }
  core::Result<SampleSealing> sealed = sealing_for(project_path, options);
  if (!sealed) return core::Failure{sealed.error()};
  const SampleSealing& sealing = *sealed;
  const fs::path project_dir = normal_absolute(project_path).parent_path();
  const fs::path folder = project_dir / project_samples_folder(project_path).filename();
  const fs::path assets_dir = context.assets_dir.empty() ? fs::path() : normal_absolute(context.assets_dir);
  std::set<std::string> taken;

  std::vector<SampleReference> refs;
  for (const model::SampleId id : used_sample_ids(doc)) {
    if (id >= context.library.size()) continue;  // names no sample now; opens as none
    const model::Sample& sample = context.library[static_cast<std::size_t>(id)];
    SampleReference ref;
    ref.id = id;
    ref.frames = sample.frames();
    ref.sample_rate = sample.sample_rate;
    fs::path file;
    if (is_placeholder(sample)) {
      // Still missing: listed again as it was listed, where it was looked
      // for and below the assets folder (on a machine whose assets folder
      // lies elsewhere, or lacks the file, that is the only way back to it).
      file = *sample.source_path;
      ref.assets_path = sample.listed_assets_path;
      if (!ref.assets_path) {
        if (auto in_assets = below(file, assets_dir)) ref.assets_path = utf8_text(*in_assets);
      }
    } else if (keeps_its_file(sample) && (context.autosave || !in_other_samples_folder(*sample.source_path, folder))) {
      file = *sample.source_path;
      if (auto in_assets = below(file, assets_dir)) ref.assets_path = utf8_text(*in_assets);
    } else {
      core::Result<fs::path> wrote = write_sample_file(sample, folder, sealing, context.written, taken);
      if (!wrote) return core::Failure{wrote.error()};
      file = std::move(*wrote);
    }
    const std::optional<fs::path> relative = below(file, project_dir);
    ref.path = utf8_text(relative ? *relative : file);
    refs.push_back(std::move(ref));
  }
  return refs;
}

core::Result<void> save_project_with_samples(const fs::path& path, const model::SequencerState& doc,
                                             const ProjectSamplesContext& context, ProjectSaveOptions options) {
  if (options.encrypt && options.passphrase && !options.passphrase->empty() && !options.salt) {
    // Chosen once, so the sample files and the project share it.
    core::Result<ProjectSalt> salt = salt_for(path, options);
    if (!salt) return core::Failure{salt.error()};
    options.salt = *salt;
  }
  core::Result<std::vector<SampleReference>> refs = write_project_samples(path, doc, context, options);
  if (!refs) return core::Failure{refs.error()};
  const core::Json list = sample_references_to_json(*refs);
  options.samples = &list;
  core::Result<void> saved = save_state_to_path_with_options(path, doc, std::move(options));
  if (saved && context.autosave) remove_unlisted_sample_files(path, *refs);
  return saved;
}

void remove_unlisted_sample_files(const fs::path& project_path, std::span<const SampleReference> listed) {
  const fs::path project_dir = normal_absolute(project_path).parent_path();
  const fs::path folder = project_dir / project_samples_folder(project_path).filename();
  std::set<fs::path> kept;
  for (const SampleReference& ref : listed) {
    const fs::path stored = fs::u8path(ref.path);
    kept.insert((stored.is_absolute() ? stored : project_dir / stored).lexically_normal());
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (!it->is_regular_file(type_error) || kept.count(it->path().lexically_normal()) != 0) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

std::string missing_samples_message(const MissingSamples& missing) {
  if (missing.first_reason.empty()) {
    return fmt::format("Missing samples: {} (first: {})", missing.count, missing.first_path);
  }
  return fmt::format("Missing samples: {} (first: {}, {})", missing.count, missing.first_path, missing.first_reason);
}

// [SECTION] opening -----------------------------------------------------------------

namespace {

// Where one listed sample was found: a file to look up or append.
struct FoundSample {
  model::SampleId file_id = 0;
  fs::path canonical;                   // the file it comes from
  std::optional<model::Sample> loaded;  // read here; none: already in the library
  bool sealed = false;                  // read from a sealed file (no source path)
  std::string fingerprint;              // its sealing, as WrittenSampleFiles knows it
};

// The sealing of the file at `canonical` as WrittenSampleFiles names it: ""
// for a plain file, else the passphrase's fingerprint with the file's own
// salt (the project's, or the file's own for files sealed one by one).
std::string sealing_of_file(const fs::path& canonical, std::optional<std::string_view> passphrase) {
  if (!passphrase) return {};
  std::error_code ec;
  if (!fs::is_regular_file(canonical, ec)) return {};  // opening a FIFO would wait
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::open_c_file(canonical, "rb"), &std::fclose);
  if (!file) return {};
  std::array<char, kEncryptedHeaderBytes> header{};
  const std::size_t got = std::fread(header.data(), 1, header.size(), file.get());
  const std::string_view head(header.data(), got);
  if (!is_encrypted(head)) return {};
  return sealing_fingerprint(*passphrase, encrypted_project_salt(head));
}

// The bytes of a listed file, or why it is not read. Only a regular file is
// opened (its type checked first, without opening it, then again on the open
// descriptor, which never waits for a writer), and never more than its own
// size nor more than kMaxListedSampleBytes is read.
core::Result<std::string> read_listed_bytes(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::is_regular_file(status)) return core::Failure{"not a regular file"};
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return core::Failure{"cannot be read"};
  if (size > kMaxListedSampleBytes) return core::Failure{"larger than 2 GiB"};
#ifdef _WIN32
  std::FILE* raw = _wfopen(file.c_str(), L"rb");
#else
  std::FILE* raw = nullptr;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        static_cast<std::uintmax_t>(opened.st_size) > kMaxListedSampleBytes) {
      ::close(fd);
      return core::Failure{"not a regular file"};
    }
    raw = ::fdopen(fd, "rb");
    if (raw == nullptr) ::close(fd);
  }
#endif
  if (raw == nullptr) return core::Failure{"cannot be read"};
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(raw, &std::fclose);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.get());
  bytes.resize(got);  // a file that shrank meanwhile gives what it has
  return bytes;
}

bool looks_like_wav(std::string_view bytes) {
  return bytes.size() >= 12 && (bytes.substr(0, 4) == "RIFF" || bytes.substr(0, 4) == "RF64") &&
         bytes.substr(8, 4) == "WAVE";
}

// Reads a listed file: a sealed one opened with the passphrase; a plain one
// written by a save (mono 32-bit float) straight from its bytes, any other WAV
// through the library's loader. A failure gives the reason the "Missing
// samples" message shows.
core::Result<model::Sample> read_listed_file(const fs::path& canonical, std::optional<std::string_view> passphrase,
                                             bool& sealed) {
  core::Result<std::string> bytes = read_listed_bytes(canonical);
  if (!bytes) return core::Failure{bytes.error()};
  sealed = is_encrypted(*bytes);
  if (!sealed) {
    if (auto decoded = decode_float_wav(*bytes)) {
      model::Sample sample = model::Sample::from_mono(audio::sample_name_for_path(canonical),
                                                      std::move(decoded->first), decoded->second);
      sample.source_path = canonical;
      return sample;
    }
    const bool wav = looks_like_wav(*bytes);
    bytes->clear();
    bytes->shrink_to_fit();
    if (!wav) return core::Failure{"not a WAV file"};
    auto sample = audio::load_sample_file(canonical);
    if (!sample) return core::Failure{"not a WAV file this program reads"};
    return std::move(*sample);
  }
  if (!passphrase) return core::Failure{"encrypted"};
  core::Result<std::string> plain = decrypt_project(*bytes, *passphrase);
  std::fill(bytes->begin(), bytes->end(), '\0');
  if (!plain) return core::Failure{"wrong passphrase or damaged file"};
  auto decoded = decode_float_wav(*plain);
  std::fill(plain->begin(), plain->end(), '\0');
  if (!decoded) return core::Failure{"damaged file"};
  return model::Sample::from_mono(audio::sample_name_for_path(canonical), std::move(decoded->first),
                                  decoded->second);
}

}  // namespace

core::Result<OpenedProject> read_project_with_samples(const fs::path& path, audio::SharedSampleLibrary& library,
                                                      const fs::path& assets_dir,
                                                      std::optional<std::string_view> passphrase,
                                                      WrittenSampleFiles* written) {
  core::Result<ReadProject> read = read_project(path, passphrase);
  if (!read) return core::Failure{read.error()};
  OpenedProject opened;
  opened.value = std::move(read->value);
  opened.lists = std::move(read->lists);
  const core::Json* listed = core::lenient_member(*opened.value, kSamplesKey);
  std::optional<std::vector<SampleReference>> refs;
  if (listed) refs = read_sample_references(*listed);
  if (!refs) return opened;

  const fs::path project_dir = normal_absolute(path).parent_path();

  // Find every file without holding the library's lock.
  std::vector<FoundSample> found;
  std::vector<std::string> missing_paths;
  // A listed file that cannot be read is kept as a placeholder (silence)
  // where it was looked for: its references point at it and saves list it.
  std::vector<std::pair<model::SampleId, model::Sample>> placeholders;
  for (const SampleReference& ref : *refs) {
    std::string reason;
    std::vector<fs::path> candidates;
    const fs::path stored = fs::u8path(ref.path);
    candidates.push_back(stored.is_absolute() ? stored : project_dir / stored);
    if (ref.assets_path && !assets_dir.empty()) candidates.push_back(assets_dir / fs::u8path(*ref.assets_path));
    bool located = false;
    for (const fs::path& candidate : candidates) {
      std::error_code ec;
      const fs::path canonical = fs::canonical(candidate, ec);
      if (ec) continue;
      FoundSample entry{ref.id, canonical, std::nullopt, false, {}};
      const auto same_file = [&](const FoundSample& f) { return f.canonical == canonical; };
      if (std::any_of(found.begin(), found.end(), same_file) || library.read()->find_source(canonical)) {
        found.push_back(std::move(entry));
        located = true;
        break;
      }
      if (written) {
        entry.fingerprint = sealing_of_file(canonical, passphrase);
        if (auto data = written->data_of(canonical, entry.fingerprint)) {
          model::Sample sample = model::Sample::from_mono(audio::sample_name_for_path(canonical), {}, 0);
          sample.data = std::move(data);
          entry.loaded = std::move(sample);
          entry.sealed = true;
        }
      }
      if (!entry.loaded) {
        core::Result<model::Sample> read = read_listed_file(canonical, passphrase, entry.sealed);
        if (!read) {
          if (reason.empty()) reason = read.error();
          continue;
        }
        entry.loaded = std::move(*read);
      }
      if (entry.loaded->sample_rate == 0) entry.loaded->sample_rate = ref.sample_rate;
      found.push_back(std::move(entry));
      located = true;
      break;
    }
    if (!located) {
      // Counted once per file, however many ids name it.
      // Shown with the system's own separators: C:\Music\song samples\Take_1.wav on Windows.
      const fs::path looked_at = candidates.front().lexically_normal();
      std::string shown = core::utf8_lossy(platform::path_text(looked_at));
      if (std::find(missing_paths.begin(), missing_paths.end(), shown) == missing_paths.end()) {
        if (missing_paths.empty()) {
          opened.missing.first_path = shown;
          opened.missing.first_reason = reason;
        }
        missing_paths.push_back(std::move(shown));
        ++opened.missing.count;
      }
      // Everything the list said of it is kept, so the next save lists it
      // again as it was: its name (the stem of the path it was stored under),
      // where it was stored and its path below the assets folder.
      model::Sample stand_in = model::Sample::from_mono(audio::sample_name_for_path(looked_at), {}, ref.sample_rate);
      stand_in.source_path = looked_at;
      stand_in.listed_assets_path = ref.assets_path;
      placeholders.emplace_back(ref.id, std::move(stand_in));
    }
  }

  // Append what is new under one short exclusive lock; a sealed file already
  // appended (the same data) is found by its data.
  SampleIdMap map;
  std::vector<std::pair<fs::path, model::SampleId>> resolved;  // each file once
  {
    auto lib = library.write();
    for (FoundSample& f : found) {
      std::optional<model::SampleId> id;
      for (const auto& [file, at] : resolved) {
        if (file == f.canonical) id = at;
      }
      if (!id && !f.sealed) id = lib->find_source(f.canonical);
      if (!id && f.sealed && f.loaded) {
        const auto samples = lib->samples();
        for (std::size_t i = 0; i < samples.size(); ++i) {
          if (samples[i].data == f.loaded->data) id = i;
        }
      }
      if (!id && f.loaded) id = lib->add(*f.loaded);
      if (!id) continue;
      resolved.emplace_back(f.canonical, *id);
      map.emplace(f.file_id, *id);
    }
    for (auto& [file_id, stand_in] : placeholders) {
      // One placeholder per path, shared with an earlier open of it.
      std::optional<model::SampleId> id;
      const auto samples = lib->samples();
      for (std::size_t i = 0; i < samples.size() && !id; ++i) {
        if (is_placeholder(samples[i]) && samples[i].source_path == stand_in.source_path &&
            samples[i].listed_assets_path == stand_in.listed_assets_path) {
          id = i;
        }
      }
      if (!id) id = lib->add(std::move(stand_in));
      map.emplace(file_id, *id);
    }
  }
  if (written) {
    auto lib = library.read();
    for (const FoundSample& f : found) {
      if (!f.sealed) continue;
      if (const auto it = map.find(f.file_id); it != map.end()) {
        if (const model::Sample* s = lib->find(it->second)) written->remember(s->data, f.canonical, f.fingerprint);
      }
    }
  }
  opened.sample_ids = std::move(map);
  return opened;
}

void apply_opened_project(model::SequencerState& doc, OpenedProject& opened) {
  if (!opened.value) return;
  const core::Json& value = *opened.value;
  if (!opened.sample_ids) {
    apply_read_project(doc, value, std::move(opened.lists));
    return;
  }
  // Only the parts the file replaces are rewritten: parts it leaves keep ids
  // of the library as it is.
  SampleIdParts parts;
  const core::Json* patterns = core::lenient_member(value, "patterns");
  parts.patterns = opened.lists.patterns.has_value() || (patterns != nullptr && patterns->is_array());
  const core::Json* instruments = core::lenient_member(value, "instruments");
  parts.instruments = opened.lists.instruments.has_value() || (instruments != nullptr && instruments->is_array());
  parts.audio_clips = false;
  if (const core::Json* playlist = core::lenient_member(value, "playlist")) {
    if (const core::Json* clips = core::lenient_member(*playlist, "audio_clips")) {
      parts.audio_clips = core::lenient_record<std::vector<model::AudioPlaylistClip>>(*clips).has_value();
    }
  }
  apply_read_project(doc, value, std::move(opened.lists));
  remap_sample_ids(doc, *opened.sample_ids, parts);
}

core::Result<MissingSamples> open_project_with_samples(const fs::path& path, model::SequencerState& doc,
                                                       audio::SharedSampleLibrary& library,
                                                       const fs::path& assets_dir,
                                                       std::optional<std::string_view> passphrase,
                                                       WrittenSampleFiles* written) {
  core::Result<OpenedProject> opened = read_project_with_samples(path, library, assets_dir, passphrase, written);
  if (!opened) return core::Failure{opened.error()};
  apply_opened_project(doc, *opened);
  return opened->missing;
}

}  // namespace quorindel::project
