#include "project/detail/project_direct_read.hpp"

#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "core/detail/json_fast_parse.hpp"
#include "core/json_record.hpp"
#include "model/instrument.hpp"
#include "model/pattern.hpp"
#include "model/record_fields.hpp"
#include "project/project_format.hpp"
#include "project/project_items.hpp"

namespace quorindel::project::detail {

namespace {

using core::Json;
using core::detail::JsonCursor;
using core::detail::JsonDecline;

// Containers open around a value, the root object counting 1: the top-level
// keys' values sit at level 1, a pattern's keys' values at 3, a note's at 7.
constexpr int kTopLevel = 1;
constexpr int kItemLevel = 3;       // a pattern's or an instrument's values
constexpr int kBarLevel = 5;        // a bar's values, a plug-in's values
constexpr int kNoteLevel = 7;       // a note's values

// The value at the cursor, as the general parser would give it, refusing
// what nests deeper than the project's limit.
Json subtree(JsonCursor& c, int level) {
  const char ch = c.peek();
  if (ch != '[' && ch != '{') return c.scalar();
  if (level >= kProjectMaxNesting) throw JsonDecline{};
  return c.value(kProjectMaxNesting - level);
}

// Keeps the value under `key` in `rest`; a repeated key's later value wins.
void keep(Json& rest, std::string_view key, JsonCursor& c, int level) {
  rest.get_ref<Json::object_t&>().insert_or_assign(std::string(key), subtree(c, level));
}

// T read with its strict rules, declining where they fail.
template <class T>
T strict(const Json& value) {
  try {
    return core::read_json<T>(value);
  } catch (const core::JsonError&) {
    throw JsonDecline{};
  }
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A record with a field table, read as the strict reader reads its object
// form; it declines where that would fail, and on a key given twice.
template <class R>
R read_strict_record(JsonCursor& c, int level) {
  static_assert(model::record_field_count<R>() <= 32);
  R out{};
  std::uint32_t seen = 0;
  c.each_member([&](std::string_view key) {
    // The general parser's mark for a repeated key fails the record there.
    if (key == core::kDuplicateKeyMarker) throw JsonDecline{};
    bool known = false;
    std::uint32_t bit = 1;
    model::for_each_record_field<R>([&](const auto& field) {
      const std::uint32_t this_bit = bit;
      bit <<= 1;
      if (known || key != field.name) return;
      known = true;
      if ((seen & this_bit) != 0) throw JsonDecline{};
      seen |= this_bit;
      using M = std::remove_cvref_t<decltype(field.of(out))>;
      const Json value = subtree(c, level);
      if constexpr (IsOptional<M>::value) {
        if (value.is_null()) {
          field.of(out) = std::nullopt;
        } else {
          field.of(out) = strict<typename M::value_type>(value);
        }
      } else {
        field.of(out) = strict<M>(value);
      }
    });
    if (!known) (void)subtree(c, level);
  });
  std::uint32_t bit = 1;
  model::for_each_record_field<R>([&](const auto& field) {
    const bool present = (seen & bit) != 0;
    bit <<= 1;
    if (present) return;
    using M = std::remove_cvref_t<decltype(field.of(out))>;
    if constexpr (IsOptional<M>::value) {
      field.of(out) = std::nullopt;
    } else if (!field.defaulted) {
      throw JsonDecline{};  // a required field is missing
    }
  });
  return out;
}

// Reads the list under a key given once; `read_item` takes one element.
template <class Item, class ReadItem>
void read_list(JsonCursor& c, std::optional<std::vector<Item>>& list, ReadItem read_item) {
  if (list) throw JsonDecline{};
  list.emplace();
  c.skip_space();
  if (c.peek() != '[') throw JsonDecline{};
  c.each_element([&] { list->push_back(read_item(c)); });
}

model::PatternBar read_bar(JsonCursor& c) {
  Json rest = Json::object();
  std::optional<std::vector<model::SequencedNote>> notes;
  c.each_member([&](std::string_view key) {
    if (key == "notes") {
      read_list(c, notes, [](JsonCursor& n) { return read_strict_record<model::SequencedNote>(n, kNoteLevel); });
    } else {
      keep(rest, key, c, kBarLevel);
    }
  });
  model::PatternBar bar = read_bar_lenient(rest);
  if (notes) bar.notes = std::move(*notes);
  return bar;
}

model::Pattern read_pattern(JsonCursor& c) {
  Json rest = Json::object();
  std::optional<std::vector<model::PatternBar>> bars;
  c.each_member([&](std::string_view key) {
    if (key == "bars") {
      read_list(c, bars, read_bar);
    } else {
      keep(rest, key, c, kItemLevel);
    }
  });
  model::Pattern pattern = read_pattern_lenient(rest);
  if (bars) pattern.bars = std::move(*bars);
  return pattern;
}

// A plug-in read strictly, its state bytes straight from the text.
model::HostedPlugin read_plugin(JsonCursor& c) {
  Json rest = Json::object();
  std::optional<std::vector<std::uint8_t>> state;
  c.each_member([&](std::string_view key) {
    if (key == "state") {
      if (state) throw JsonDecline{};
      state.emplace();
      c.byte_array(*state);
    } else {
      keep(rest, key, c, kBarLevel);
    }
  });
  if (!state) throw JsonDecline{};  // a required field is missing
  rest["state"] = Json::array();    // stands in for the bytes read above
  model::HostedPlugin plugin = strict<model::HostedPlugin>(rest);
  plugin.state = std::move(*state);
  return plugin;
}

model::Instrument read_instrument(JsonCursor& c) {
  Json rest = Json::object();
  std::optional<std::vector<model::HostedPlugin>> inserts;
  c.each_member([&](std::string_view key) {
    if (key == "plugin_inserts") {
      read_list(c, inserts, read_plugin);
    } else {
      keep(rest, key, c, kItemLevel);
    }
  });
  model::Instrument instrument = model::read_instrument_lenient(rest);
  if (inserts) instrument.plugin_inserts = std::move(*inserts);
  return instrument;
}

}  // namespace

bool read_project_direct(std::string_view text, core::Json& rest, ProjectLists& lists) {
  try {
    JsonCursor c(text);
    Json top = Json::object();
    c.each_member([&](std::string_view key) {
      if (key == "patterns") {
        read_list(c, lists.patterns, read_pattern);
      } else if (key == "instruments") {
        read_list(c, lists.instruments, read_instrument);
      } else {
        keep(top, key, c, kTopLevel);
      }
    });
    c.skip_space();
    if (!c.at_end()) throw JsonDecline{};
    rest = std::move(top);
    return true;
  } catch (const JsonDecline&) {
    lists = {};
    return false;
  }
}

}  // namespace quorindel::project::detail
