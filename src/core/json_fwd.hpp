#pragma once
// Light header for model headers: names the JSON value type and declares the
// two functions every typed record provides, without pulling in nlohmann's
// full header. Sources include core/json_record.hpp.
//
// A record type R in namespace N provides, found by argument-dependent lookup:
//   core::Json to_json_value(const R&);
//   void from_json_value(const core::Json&, R&);   // throws core::JsonError

#include <nlohmann/json_fwd.hpp>

namespace quorindel::core {
using Json = nlohmann::json;
class JsonError;
}  // namespace quorindel::core
