#pragma once
// SampleLibrary: the one ordered list of loaded samples. A sample's id is its
// index; samples are only ever appended, so an id stays valid for the life of
// the library (adding to a library of 12 samples returns id 12).
//
// The live library is a SharedSampleLibrary, handed out as a shared_ptr to the
// UI thread and the audio callback:
//
//   auto lib = std::make_shared<SharedSampleLibrary>(
//       SampleLibrary::load_samples_from_dir(platform::resolve_assets_dir()));
//   lib->add(std::move(sample));                  // UI: exclusive, waits
//   { auto view = lib->read();                    // callback: once per buffer
//     mixer.render(view->samples(), ...); }
//   SampleLibrary copy = lib->copy();             // offline render: shares data
//
// Sample data never changes after creation, so a holder of a Sample's data
// handle needs no lock to read it.
//
// Samples loaded from files carry their canonical path (Sample::source_path),
// so a project can name them by file and find them again in a library built
// in another order:
//   auto id = lib.find_source(std::filesystem::canonical("assets/kick.wav"));

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "model/sample.hpp"

namespace quorindel::audio {

class SampleLibrary {
 public:
  SampleLibrary() = default;

  // Appends the sample; returns its id (the previous size).
  model::SampleId add(model::Sample sample);

  // Every sample, indexed by id. The view is invalidated by add().
  std::span<const model::Sample> samples() const noexcept { return samples_; }
  // The sample with that id, or nullptr past the end.
  const model::Sample* find(model::SampleId id) const noexcept;
  std::size_t size() const noexcept { return samples_.size(); }
  // The first sample whose source_path equals `canonical_path` (compared as
  // given: callers pass canonical paths).
  std::optional<model::SampleId> find_source(const std::filesystem::path& canonical_path) const noexcept;
  bool empty() const noexcept { return samples_.empty(); }

  // A new library with every WAV file below `folder` (platform::
  // scan_wavs_recursive: recursive, ".wav" in any letter case, sorted by path)
  // that load_wav reads, in that order; files that fail are skipped without a
  // message. A missing folder gives an empty library. Every sample carries its
  // file's canonical path.
  static SampleLibrary load_samples_from_dir(const std::filesystem::path& folder);

 private:
  std::vector<model::Sample> samples_;
};

// load_wav, with the file's canonical path as the sample's source_path (the
// path as given when it cannot be made canonical).
core::Result<model::Sample> load_sample_file(const std::filesystem::path& path);

// The live library behind a readers-writer lock.
class SharedSampleLibrary {
 public:
  template <class Lock, class Lib>
  class View {
   public:
    View(Lib& lib, Lock lock) : lib_(&lib), lock_(std::move(lock)) {}
    Lib& operator*() const noexcept { return *lib_; }
    Lib* operator->() const noexcept { return lib_; }

   private:
    Lib* lib_;
    Lock lock_;
  };
  using ReadView = View<std::shared_lock<std::shared_mutex>, const SampleLibrary>;
  using WriteView = View<std::unique_lock<std::shared_mutex>, SampleLibrary>;

  SharedSampleLibrary() = default;
  explicit SharedSampleLibrary(SampleLibrary initial) : lib_(std::move(initial)) {}
  SharedSampleLibrary(const SharedSampleLibrary&) = delete;
  SharedSampleLibrary& operator=(const SharedSampleLibrary&) = delete;

  // Shared access; waits while a writer appends.
  ReadView read() const { return {lib_, std::shared_lock<std::shared_mutex>(mutex_)}; }
  // Shared access if no writer holds the lock now.
  std::optional<ReadView> try_read() const;
  // Exclusive access (several appends under one lock).
  WriteView write() { return {lib_, std::unique_lock<std::shared_mutex>(mutex_)}; }

  // Appends under the exclusive lock; returns the new id.
  model::SampleId add(model::Sample sample);
  // A copy of the list for work off the live thread; the copy shares the data.
  SampleLibrary copy() const;

 private:
  mutable std::shared_mutex mutex_;
  SampleLibrary lib_;
};

}  // namespace quorindel::audio
