// Loading reads well-formed text straight into the document's lists and
// parses the rest; on any bytes that must give the same document, or the
// same failure, as parsing the whole text and applying the value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "model/sequencer_state.hpp"
#include "project/project_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorindel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  model::SequencerState loaded;
  const core::Result<void> result = project::load_state_from_text(text, loaded);
  model::SequencerState applied;
  const core::Result<core::Json> value = project::parse_project_text(text);
  if (value) project::apply_json(applied, *value);
  const std::string error = result ? std::string() : result.error();
  const std::string parse_error = value ? std::string() : value.error();
  if (result.ok() != value.ok() || error != parse_error) {
    std::fprintf(stderr, "the two ways fail differently: \"%s\" / \"%s\"\n", error.c_str(), parse_error.c_str());
    std::abort();
  }
  if (!(loaded == applied)) {
    std::fprintf(stderr, "the two ways load different documents\n");
    std::abort();
  }
  return 0;
}
