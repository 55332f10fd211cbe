// The project reader on any bytes: it either fails with a message (naming
// line and column for JSON errors) or applies what it can; it never crashes,
// stalls or leaks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/sequencer_state.hpp"
#include "project/project_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  quorindel::model::SequencerState doc;
  (void)quorindel::project::load_state_from_text(text, doc);
  return 0;
}
