#pragma once
// A numeric locale with a decimal comma, for tests that prove file texts do
// not follow the locale. The systems name it differently.
//
//   if (!testing::set_decimal_comma_locale()) GTEST_SKIP() << "no German locale";
//   ...
//   std::setlocale(LC_NUMERIC, saved.c_str());

#include <clocale>
#include <initializer_list>

namespace quorindel::testing {

// Sets LC_NUMERIC to a German locale; false (locale unchanged) when none is installed.
inline bool set_decimal_comma_locale() {
#ifdef _WIN32
  for (const char* name : {"de-DE", "German_Germany.1252", "German"}) {
#else
  for (const char* name : {"de_DE.UTF-8"}) {
#endif
    if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
  }
  return false;
}

}  // namespace quorindel::testing
