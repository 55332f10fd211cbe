// UiSettings: reading rules and the JSON value projects carry.
#include "model/ui_settings.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

core::Result<UiSettings> read(std::string_view text) { return core::parse_json_as<UiSettings>(text); }

TEST(UiSettings, ReadsRequiredKeysAndOptionalFlag) {
  const auto s = read(R"({"theme": "Light", "default_playlist_zoom": 2, "default_piano_roll_zoom": 0.5})");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, (UiSettings{UiTheme::Light, 2.0f, 0.5f, false}));

  const auto extra = read(R"({"extra": {"deep": [1, {"x": null}]}, "save_with_project": true,
      "default_piano_roll_zoom": 1.1, "theme": "Dark", "default_playlist_zoom": 100})");
  ASSERT_TRUE(extra.ok()) << extra.error();
  EXPECT_EQ(extra->default_playlist_zoom, 100.0f);  // nothing clamps on reading
  EXPECT_EQ(extra->default_piano_roll_zoom, 1.1f);
  EXPECT_TRUE(extra->save_with_project);

  const auto positional = read(R"(["Light", 0.25, 3])");
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(*positional, (UiSettings{UiTheme::Light, 0.25f, 3.0f, false}));
}

TEST(UiSettings, AnyErrorFailsTheWholeRecord) {
  const char* bad[] = {
      R"({"theme": "light", "default_playlist_zoom": 1, "default_piano_roll_zoom": 1})",
      R"({"theme": 0, "default_playlist_zoom": 1, "default_piano_roll_zoom": 1})",
      // The theme is a string and nothing else: not the tagged object form.
      R"({"theme": {"Light": null}, "default_playlist_zoom": 1, "default_piano_roll_zoom": 1})",
      R"({"theme": "Dark", "default_playlist_zoom": 1})",
      R"({"theme": "Dark", "default_playlist_zoom": "1", "default_piano_roll_zoom": 1})",
      R"({"theme": "Dark", "default_playlist_zoom": null, "default_piano_roll_zoom": 1})",
      R"({"theme": "Dark", "default_playlist_zoom": true, "default_piano_roll_zoom": 1})",
      R"({"theme": "Dark", "default_playlist_zoom": 1, "default_piano_roll_zoom": 1, "save_with_project": null})",
      R"({"theme": "Dark", "theme": "Dark", "default_playlist_zoom": 1, "default_piano_roll_zoom": 1})",
      // Does not fit a 32-bit float (would become infinity), or not even a double.
      R"({"theme": "Dark", "default_playlist_zoom": 1e39, "default_piano_roll_zoom": 1})",
      R"({"theme": "Dark", "default_playlist_zoom": -3.5e38, "default_piano_roll_zoom": 1})",
      R"({"theme": "Dark", "default_playlist_zoom": 1e400, "default_piano_roll_zoom": 1})",
      R"(["Dark", 1])",
      R"(["Dark", 1, 1, false, 0])",
  };
  for (const char* text : bad) EXPECT_FALSE(read(text).ok()) << text;
  // The largest float and its neighbours that still round to it are fine.
  EXPECT_TRUE(read(R"({"theme": "Dark", "default_playlist_zoom": 3.4028235e38, "default_piano_roll_zoom": 1})").ok());
}

TEST(UiSettings, ProjectValueHasSortedKeysAndWidenedZooms) {
  const UiSettings s{UiTheme::Dark, 1.1f, 1.0f, false};
  EXPECT_EQ(core::write_json(s).dump(),
            R"({"default_piano_roll_zoom":1.0,"default_playlist_zoom":1.100000023841858,)"
            R"("save_with_project":false,"theme":"Dark"})");
  EXPECT_EQ(core::read_json<UiSettings>(core::write_json(s)), s);
  // A zoom that is not finite is written as the default so the record reads back.
  const UiSettings broken{UiTheme::Light, std::numeric_limits<float>::quiet_NaN(), 2.0f, true};
  const auto back = core::try_read_json<UiSettings>(core::write_json(broken));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, (UiSettings{UiTheme::Light, 1.0f, 2.0f, true}));
}

}  // namespace
}  // namespace quorindel::model
