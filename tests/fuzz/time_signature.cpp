// Meter text: any bytes give a meter or a message; a meter's own display text
// (numerator up to 64) parses back to it, and trimming never keeps a malformed sequence's bytes as
// white space.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/utf8.hpp"
#include "model/time_signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorindel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view trimmed = model::trim_unicode_space(text);
  // What trimming removed is white space, so valid UTF-8.
  const std::string_view removed_front = text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()));
  const std::string_view removed_back = text.substr(removed_front.size() + trimmed.size());
  if (!core::is_valid_utf8(removed_front) || !core::is_valid_utf8(removed_back)) {
    std::fprintf(stderr, "trimming removed malformed bytes\n");
    std::abort();
  }
  const auto sig = model::parse_time_signature(text);
  // Sums beyond 64 (4/4+64/4) are meters the single-part form cannot show.
  if (sig && sig->beats_per_bar >= 1 && sig->beats_per_bar <= 64) {
    const auto again = model::parse_time_signature(sig->display());
    if (!again || *again != *sig) {
      std::fprintf(stderr, "%s did not read back\n", sig->display().c_str());
      std::abort();
    }
  }
  return 0;
}
