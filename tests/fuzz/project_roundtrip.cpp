// Whatever a project file held, the text written after loading it loads back
// to a document that writes the same text again: save, load, save gives
// identical bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/sequencer_state.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorindel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  model::SequencerState first;
  if (!project::load_state_from_text(text, first)) return 0;
  const core::Result<std::string> saved = project::project_text(first);
  if (!saved) return 0;  // a tree too deep to save is refused, never written
  model::SequencerState second;
  const core::Result<void> loaded = project::load_state_from_text(*saved, second);
  if (!loaded) {
    std::fprintf(stderr, "written text does not load: %s\n", loaded.error().c_str());
    std::abort();
  }
  const core::Result<std::string> again = project::project_text(second);
  if (!again || *again != *saved) {
    std::fprintf(stderr, "save, load, save changed the text:\n%s\n---\n%s\n", saved->c_str(),
                 again ? again->c_str() : again.error().c_str());
    std::abort();
  }
  return 0;
}
