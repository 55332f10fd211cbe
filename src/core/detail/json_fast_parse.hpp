#pragma once
// A fast path for parse_json: an iterative parser straight into a Json value
// for well-formed text, several times quicker than the general parser on
// large files (project files run to tens of megabytes of numbers).
//
// It either gives exactly the value the general parser would give — integers
// without fraction or exponent as unsigned (non-negative) or signed
// (negative, "-0" included) 64-bit values, other numbers as the correctly
// rounded double, a repeated key's later value — or declines with nullopt:
// on any syntax error, nesting deeper than `max_depth` (when positive),
// invalid UTF-8, a number outside the 64-bit or double range, and anything
// else it does not handle. The caller then runs the general parser, which
// produces the error text (line and column) or the value. It never throws
// for bad input.

#include <optional>
#include <string_view>

#include "core/json_fwd.hpp"

namespace quorindel::core::detail {

std::optional<Json> parse_json_fast(std::string_view text, int max_depth);

}  // namespace quorindel::core::detail
