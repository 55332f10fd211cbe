// Index: [SECTION] roles, child (CLAP, VST3, command line), parent.

#include "plugins/plugin_describe.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "core/utf8_lossy.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "plugins/catalogue.hpp"
#include "plugins/clap_library.hpp"
#include "plugins/diagnostics.hpp"
#include "plugins/plugin_scan.hpp"
#include "plugins/vst3_effect.hpp"
#include "plugins/vst3_plugin.hpp"

namespace quorindel::plugins {

namespace {

// Texts a plug-in hands over are bounded and made valid UTF-8.
std::string bounded_text(const char* text) {
  // A null text becomes an empty one, which callers use to choose a fallback name. The length is
  // bounded in bytes, so the cut at 256 can split a character; the lossy conversion then makes the
  // result valid again.
  if (text == nullptr) return {};
  constexpr std::size_t kMax = 256;
  std::string_view view(text, ::strnlen(text, kMax));
  return core::utf8_lossy(view);
}

}  // namespace

// [SECTION] roles ---------------------------------------------------------------------

model::PluginCategory clap_role(std::span<const std::string> features) {
  // "instrument" wins wherever it stands in the list, so {"audio-effect", "instrument"} is an
  // instrument. An effect can be reported only after the whole list was read, and a list with none
  // of the known words gives Both.
  bool effect = false;
  for (const std::string& f : features) {
    if (f == "instrument") return model::PluginCategory::Instrument;
    if (f == "audio-effect" || f == "note-effect" || f == "analyzer") effect = true;
  }
  return effect ? model::PluginCategory::Effect : model::PluginCategory::Both;
}

model::PluginCategory vst3_role(std::string_view sub_categories) {
  bool effect = false;
  std::size_t start = 0;
  // Splits at the bars and compares whole parts: "Fx|Reverb" is an effect, "Fx|Instrument" an
  // instrument. The bound includes the size itself, so an empty text or one ending in a bar yields
  // one last empty part, for which substr is still valid.
  while (start <= sub_categories.size()) {
    const std::size_t bar = sub_categories.find('|', start);
    const std::string_view part =
        sub_categories.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (part == "Instrument") return model::PluginCategory::Instrument;
    if (part == "Fx") effect = true;
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return effect ? model::PluginCategory::Effect : model::PluginCategory::Both;
}

// [SECTION] child: CLAP ---------------------------------------------------------------

namespace {

core::Result<std::vector<model::PluginDescriptor>> describe_clap(std::string_view path) {
  auto library = load_clap_library(platform::path_from_utf8(path));
  if (!library.ok()) return core::Failure{library.error()};
  const clap::PluginFactory* factory = (*library)->plugin_factory();
  // The function pointers come from the plug-in's own table, so they are checked before the first
  // call through them.
  if (factory == nullptr || factory->get_plugin_count == nullptr || factory->get_plugin_descriptor == nullptr) {
    return core::Failure{"CLAP entry has no plugin factory"};
  }
  std::vector<model::PluginDescriptor> out;
  // The count is the plug-in's own claim; the cap keeps a wild value from turning into a near
  // endless loop.
  const std::uint32_t count = std::min<std::uint32_t>(factory->get_plugin_count(factory), 1024);
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap::PluginDescriptor* d = factory->get_plugin_descriptor(factory, i);
    if (d == nullptr || d->id == nullptr) continue;
    const std::string id(d->id, ::strnlen(d->id, 1024));
    // Other texts are repaired, but an id that is not valid UTF-8 is skipped: a repaired one would
    // no longer name the plug-in when it is to be created.
    if (!core::is_valid_utf8(id) || id.empty()) continue;
    std::vector<std::string> features;
    if (d->features != nullptr) {
      // The feature list ends with a null pointer. The limit of 64 stops the walk if that end is
      // missing.
      for (std::size_t f = 0; f < 64 && d->features[f] != nullptr; ++f) features.push_back(bounded_text(d->features[f]));
    }
    model::PluginDescriptor e = scanned_descriptor(plugin_entry_id(path, id), bounded_text(d->name), true);
    e.path = std::string(path);
    // An entry without a name shows its id, so the list has no blank line.
    if (e.name.empty()) e.name = id;
    e.vendor = bounded_text(d->vendor);
    if (d->version != nullptr) e.version = bounded_text(d->version);
    e.category = clap_role(features);
    if (e.category == model::PluginCategory::Instrument) e.audio_inputs = 0;
    e.clap_plugin_id = id;
    out.push_back(std::move(e));
  }
  return out;
}

// [SECTION] child: VST3 ---------------------------------------------------------------

core::Result<std::vector<model::PluginDescriptor>> describe_vst3(std::string_view path) {
  auto module = Vst3Module::open(platform::path_from_utf8(path));
  if (!module.ok()) return core::Failure{module.error()};
  auto factory = (*module)->factory();
  if (!factory) return core::Failure{"GetPluginFactory returned no factory"};
  std::vector<model::PluginDescriptor> out;
  for (const Vst3ClassInfo& c : list_vst3_classes(*factory)) {
    // A VST3 factory also lists classes that are no plug-ins on their own, such as edit
    // controllers, so only audio module classes become entries.
    if (c.category != vst3::kAudioModuleClass) continue;
    model::PluginDescriptor e = scanned_descriptor(plugin_entry_id(path, vst3_class_id_text(c.cid)), c.name, false);
    e.path = std::string(path);
    // An unnamed class gets a label made from the file's path.
    if (e.name.empty()) e.name = vst3_file_label(path);
    e.vendor = c.vendor;
    // An empty version leaves the value scanned_descriptor put there.
    if (!c.version.empty()) e.version = c.version;
    e.category = vst3_role(c.sub_categories);
    if (e.category == model::PluginCategory::Instrument) e.audio_inputs = 0;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

core::Result<std::vector<model::PluginDescriptor>> describe_plugin_file(std::string_view path) {
  // Whatever is not recognised as CLAP is opened as VST3, so a file of another kind fails there
  // with the module loader's error.
  if (plugin_file_kind(path) == PluginFileKind::Clap) return describe_clap(path);
  return describe_vst3(path);
}

// [SECTION] child: command line -------------------------------------------------------

std::optional<int> run_plugin_describe_main(int argc, const char* const* argv) {
  // No value means that this is not a describe call and the program should start as usual.
  // Otherwise the value is the exit code: 0 for a written catalogue, 1 for a reported failure, 2
  // for an exception.
  if (argc < 4 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr || argv[3] == nullptr) {
    return std::nullopt;
  }
  if (std::string_view(argv[1]) != kPluginDescribeFlag) return std::nullopt;
  const std::string_view path(argv[2]);
  try {
    auto entries = describe_plugin_file(path);
    if (!entries.ok()) {
      write_stderr_line(fmt::format("Plugin describe failed: {}", entries.error()));
      return 1;
    }
    // An empty catalogue counts as a failure, so that exit code 0 always comes with at least one
    // entry.
    if (entries->empty()) {
      write_stderr_line("Plugin describe failed: the file lists no plug-in");
      return 1;
    }
    // The result travels through a file and not standard output, so text a plug-in prints while
    // loading cannot mix with it.
    if (auto written = platform::write_file_atomic(platform::path_from_utf8(argv[3]), format_plugin_cache(*entries));
        !written.ok()) {
      write_stderr_line(fmt::format("Plugin describe failed: {}", written.error()));
      return 1;
    }
    return 0;
  } catch (...) {
    write_stderr_line(fmt::format("Plugin describe panicked while loading {}", path));
    return 2;
  }
}

// [SECTION] parent --------------------------------------------------------------------

core::Result<std::vector<model::PluginDescriptor>> describe_plugin_in_subprocess(std::string_view path,
                                                                                 const ProbeOptions& options) {
  std::filesystem::path program = options.executable;
  // With no executable given, the running program starts itself again, and the flag leads the
  // child into run_plugin_describe_main.
  if (program.empty()) {
    auto self = platform::executable_path();
    if (!self) return core::Failure{"Could not determine the path of the running executable"};
    program = *self;
  }
  // Process id and counter together keep the file names of simultaneous calls apart, within one
  // process and between several.
  static std::atomic<unsigned> serial{0};
  std::error_code ec;
  const std::filesystem::path out =
      std::filesystem::temp_directory_path(ec) /
      fmt::format("quorindel-describe-{}-{}.json", ::getpid(), serial.fetch_add(1, std::memory_order_relaxed));
  if (ec) return core::Failure{fmt::format("no temporary folder: {}", ec.message())};
  platform::ChildProcessOptions child;
  child.program = program;
  // The order has to match what run_plugin_describe_main reads: flag, plug-in path, output file.
  child.args = {std::string(kPluginDescribeFlag), std::string(path), out.string()};
  child.timeout = options.timeout;
  child.cancel = options.cancel;
  auto ran = platform::run_child_process(child);
  // Removes the output file on every return below, the successful one included, by which time the
  // entries are in memory. A file that was never written is no error, hence the ignored code.
  struct RemoveAtEnd {
    const std::filesystem::path& file;
    ~RemoveAtEnd() {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  } remove_at_end{out};
  if (!ran.ok()) return core::Failure{fmt::format("Subprocess describe spawn failed: {}", ran.error())};
  if (ran->end == platform::ChildEnd::Cancelled) return core::Failure{"Plugin describe cancelled"};
  if (ran->end == platform::ChildEnd::TimedOut) {
    return core::Failure{fmt::format("Plugin describe failed: timed out after {} ms", options.timeout.count())};
  }
  // A child that crashed did not end as Exited, so it fails here just like one with a non-zero
  // code. Its error output may hold any bytes and is made valid UTF-8 first.
  if (ran->end != platform::ChildEnd::Exited || ran->exit_code != 0) {
    return core::Failure{fmt::format("Plugin describe failed: {}", core::utf8_lossy(ran->stderr_text))};
  }
  auto entries = load_cache(out);
  if (!entries) return core::Failure{"Plugin describe failed: the child wrote no catalogue"};
  std::vector<model::PluginDescriptor> kept;
  const std::string prefix = fmt::format("{}#", path);
  for (model::PluginDescriptor& e : *entries) {
    // Keeps only entries that belong to the requested file and have something after the prefix:
    // for /a/x.clap the id "/a/x.clap#synth" stays, while "/a/x.clap#" and ids of other files are
    // dropped.
    if (e.path != path || !e.id.starts_with(prefix) || e.id.size() == prefix.size()) continue;
    kept.push_back(std::move(e));
  }
  if (kept.empty()) return core::Failure{"Plugin describe failed: the file lists no plug-in"};
  return kept;
}

// Describes the scanned files one after the other, each in its own child process, so one that
// crashes or hangs costs only its own entries. After a cancel the result holds just the files
// finished so far and has cancelled set.
DescribedCatalogue describe_catalogue(std::vector<model::PluginDescriptor> scanned,
                                      std::span<const model::PluginDescriptor> previous, const ProbeOptions& options,
                                      DescribeProgress* progress) {
  DescribedCatalogue out;
  out.descriptors.reserve(scanned.size());
  ProbeOptions child = options;
  if (progress != nullptr) {
    progress->count.store(scanned.size(), std::memory_order_relaxed);
    // The caller's cancel flag is replaced by the one in progress, so the same flag ends both the
    // running child and this loop.
    child.cancel = &progress->cancel;
  }
  for (model::PluginDescriptor& file : scanned) {
    if (progress != nullptr && progress->cancel.load(std::memory_order_acquire)) {
      out.cancelled = true;
      return out;
    }
    auto entries = describe_plugin_in_subprocess(file.path, child);
    // Checked again after the child, since a cancel also ends the child with an error. Without
    // this, the file would be listed as a failure.
    if (progress != nullptr && progress->cancel.load(std::memory_order_acquire)) {
      out.cancelled = true;
      return out;
    }
    if (entries.ok()) {
      for (model::PluginDescriptor& e : *entries) out.descriptors.push_back(std::move(e));
    } else {
      // The text often ends with the child's own line break, which would split the log line built
      // below.
      std::string error = entries.error();
      while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
      // The path is copied here because file may be moved into the result below; the log line
      // therefore reads it from failure.
      DescribeFailure failure{file.path, std::move(error)};
      // A failed file keeps all its entries from the previous catalogue, and there may be several
      // for one path. Only when there are none does the bare scanned entry stand in, so the file
      // does not vanish from the list.
      for (const model::PluginDescriptor& e : previous) {
        if (e.path != file.path) continue;
        out.descriptors.push_back(e);
        failure.kept_previous = true;
      }
      if (!failure.kept_previous) out.descriptors.push_back(std::move(file));
      write_stderr_line(fmt::format("[plugin scan] {}: {}{}", failure.path, failure.error,
                                    failure.kept_previous ? "; kept its previous entries" : ""));
      out.failures.push_back(std::move(failure));
    }
    // Counts failed files too, so done reaches count unless the run is cancelled.
    if (progress != nullptr) progress->done.fetch_add(1, std::memory_order_release);
  }
  return out;
}

}  // namespace quorindel::plugins
