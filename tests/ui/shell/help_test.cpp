// The help window: the line classifier, page slicing, the built-in manual's
// structure, and the window driven over real frames.

#include "ui/shell/help.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/imgui_fixture.hpp"

namespace quorindel::ui::shell {
namespace {

using testing::ImGuiFixture;

// Each case gives a raw line, the kind it must get and the text that remains. Where no rule
// applies the marker stays in a Label: "#word" has no space after the hash, and "----" is not
// exactly three dashes.
TEST(HelpLineClassifier, FirstMatchingRule) {
  struct Case {
    std::string line;
    HelpLineKind kind;
    std::string text;
  };
  using K = HelpLineKind;
  // The last case ends in U+00A0, U+3000 and a carriage return, written as UTF-8 bytes: trimming
  // has to know Unicode blanks, not just ASCII ones.
  const Case cases[] = {
      {"#", K::Label, "#"},                       // one byte: a plain label
      {"-", K::Label, "-"},
      {"", K::Space, ""},
      {"    ", K::Space, ""},                     // only spaces: like an empty line
      {"# Quorindel v1.0 — User Manual", K::Heading, "Quorindel v1.0 — User Manual"},
      {"#word", K::Label, "#word"},
      {"## Rhythm trees  ", K::Section, "Rhythm trees"},
      {"### Basics", K::Subsection, "Basics"},
      {"#### Deep", K::Label, "#### Deep"},       // four hashes: no heading rule
      {"| Space | Play / Pause |", K::TableRow, "| Space | Play / Pause |"},
      {"|---|---|", K::Label, "|---|---|"},       // the dash row of a table
      {"- a word", K::Bullet, "a word"},
      {"*  starred ", K::Bullet, "starred"},
      {"```", K::Nothing, ""},
      {"```cpp", K::FenceText, "cpp"},
      {"---", K::Rule, ""},
      {"----", K::Label, "----"},
      {"Text with **stars** and `ticks` [link](x) 100% ##id", K::Label,
       "Text with **stars** and `ticks` [link](x) 100% ##id"},
      {"1. Numbered", K::Label, "1. Numbered"},
      {"Trailing no-break space\xc2\xa0\xe3\x80\x80\r", K::Label, "Trailing no-break space"},
  };
  for (const Case& c : cases) {
    const HelpLine line = classify_help_line(c.line);
    EXPECT_EQ(line.kind, c.kind) << '"' << c.line << '"';
    EXPECT_EQ(std::string(line.text), c.text) << '"' << c.line << '"';
  }
}

TEST(HelpLineClassifier, LinesAreSplitWithoutStateBetweenThem) {
  // Splitting at newlines gives six pieces, the last one empty and dropped, while the empty line
  // before "last" is kept as Space. An open fence is not remembered, so the hash line inside it
  // becomes a Heading.
  const auto lines = layout_help_page("```sh\n# not a comment\r\n```\n\nlast\n");
  ASSERT_EQ(lines.size(), 5u);  // no line for the piece after the final newline
  EXPECT_EQ(lines[0], (HelpLine{HelpLineKind::FenceText, "sh"}));
  EXPECT_EQ(lines[1], (HelpLine{HelpLineKind::Heading, "not a comment"}));
  EXPECT_EQ(lines[2].kind, HelpLineKind::Nothing);
  EXPECT_EQ(lines[3].kind, HelpLineKind::Space);
  EXPECT_EQ(lines[4], (HelpLine{HelpLineKind::Label, "last"}));
}

TEST(HelpPages, SlicesSectionsAndFallsBack) {
  // A page starts at its own "## " heading and stops before the next one, without the newline
  // between them. "### 1. Sub" has three hashes and so does not end Quick Start.
  const std::string manual =
      "# M\n## Quick Start\n### 1. Sub\nq\n## Other\no\n## Keyboard shortcuts\n| Space | Play |";
  EXPECT_EQ(help_page_text(manual, HelpPage::UserManual), manual);
  EXPECT_EQ(help_page_text(manual, HelpPage::QuickStart), "## Quick Start\n### 1. Sub\nq");
  // The last section runs to the end.
  EXPECT_EQ(help_page_text(manual, HelpPage::KeyboardShortcuts), "## Keyboard shortcuts\n| Space | Play |");
  EXPECT_EQ(help_page_text(manual, static_cast<HelpPage>(7)), help_page_text(manual, HelpPage::QuickStart));

  // Without the headings the two pages differ: Quick Start shows the whole manual, the shortcuts
  // page a fixed sentence pointing to it.
  const std::string bare = "# M\ntext\n";
  EXPECT_EQ(help_page_text(bare, HelpPage::QuickStart), bare);
  EXPECT_EQ(help_page_text(bare, HelpPage::KeyboardShortcuts), "See the User Manual for keyboard shortcuts.");
}

TEST(BuiltInManual, HasTheSectionsThePagesAndTheShortcutTableNeed) {
  const std::string_view manual = user_manual();
  ASSERT_TRUE(manual.starts_with("# Quorindel v1.0 — User Manual\n"));
  // The newlines on both sides make each match a whole line, so a longer heading or a deeper level
  // cannot pass for it.
  for (const char* heading :
       {"\n## Quick Start\n", "\n### 1. Launch and audio\n", "\n### 2. Create a project\n",
        "\n### 3. First beat in 60 seconds\n", "\n## Projects and file formats\n", "\n## Microtonality and tuning\n",
        "\n## Rhythm trees\n", "\n## Piano roll and pattern editor\n", "\n## Playlist and audio clips\n",
        "\n## Instruments, mixer, and effects\n", "\n## Plugins (VST3 / CLAP)\n", "\n## Audio editor\n",
        "\n## Keyboard shortcuts\n", "\n## Tips and troubleshooting\n"}) {
    EXPECT_NE(manual.find(heading), std::string_view::npos) << heading;
  }
  const auto rows = layout_help_page(help_page_text(manual, HelpPage::KeyboardShortcuts));
  std::vector<std::string> table;
  // A dash row is classified as a Label, so none appears in the expected list.
  for (const HelpLine& line : rows) {
    if (line.kind == HelpLineKind::TableRow) table.emplace_back(line.text);
  }
  const std::vector<std::string> expected = {
      "| Shortcut | Action |",      "| Space | Play / Pause |",
      "| Escape | Stop (return to start) |", "| Ctrl+Z | Undo |",
      "| Ctrl+Shift+Z / Ctrl+Y | Redo |", "| Ctrl+C | Copy |",
      "| Ctrl+X | Cut |",            "| Ctrl+V | Paste |",
      "| Delete / Backspace | Delete selection |", "| Q | Quantize |",
      "| ↑ / ↓ | Transpose selection |", "| Ctrl+P | Panic (all notes off) |",
      "| Ctrl+S | Quick save (when project path set) |"};
  EXPECT_EQ(table, expected);
}

TEST(HelpWindowCache, LaysThePageOutOncePerPageChange) {
  HelpWindow window;
  const std::string manual = "## Quick Start\nq\n## Keyboard shortcuts\nk";
  const HelpLine* first = window.lines(manual, HelpPage::QuickStart).data();
  // The same data pointer means the stored lines were returned rather than laid out again. first
  // is only compared, since a page change may replace the buffer it points to.
  EXPECT_EQ(window.lines(manual, HelpPage::QuickStart).data(), first);
  EXPECT_EQ(window.lines(manual, HelpPage::KeyboardShortcuts).back().text, "k");
}

// The state a caller keeps between frames: show_help_window() reads show_help and page, and
// changes them when the user closes the window or picks a page. Tests click with drawer() as the
// frame's draw, then read these fields.
struct HelpScreen {
  ImGuiFixture ui;
  HelpWindow window;
  bool show_help = true;
  HelpPage page = HelpPage::UserManual;
  std::string address;
  HelpWindowOutput last;
  int support_clicks = 0;

  void draw() {
    last = show_help_window(window, show_help, page, address);
    // Adds 1 for a frame that reports a click; last holds the latest frame alone, so an earlier
    // click would be lost there.
    support_clicks += last.support_clicked;
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  // The window whose name starts with the title, when it is shown.
  bool window_shown(const std::string& title) const {
    // ImGui keeps a window's object after it is no longer drawn, so finding it is not enough;
    // Active tells whether the current frame submitted it.
    ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
    return w != nullptr && w->Active;
  }
};

TEST(HelpWindow, PagesSwitchFromTheRowAndTheTitleFollowsNextFrame) {
  HelpScreen s;
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  EXPECT_TRUE(s.window_shown("Quorindel — User Manual"));
  EXPECT_TRUE(s.ui.has_item("Full Manual"));
  ASSERT_TRUE(s.ui.click("Shortcuts", draw));
  EXPECT_EQ(s.page, HelpPage::KeyboardShortcuts);
  // The click changed page after the window had begun with the old title, so the new title needs
  // one more frame.
  s.ui.frame(draw);
  EXPECT_TRUE(s.window_shown("Quorindel — Keyboard Shortcuts"));
  ASSERT_TRUE(s.ui.click("Quick Start", draw));
  EXPECT_EQ(s.page, HelpPage::QuickStart);
  // No maker address in this build of the test: no link.
  EXPECT_FALSE(s.ui.has_item("Support →"));

  ASSERT_TRUE(s.ui.click("Close", draw));
  EXPECT_FALSE(s.show_help);
  EXPECT_EQ(s.page, HelpPage::QuickStart);  // kept for the next opening
  // show_help turned false during a frame that still drew the window; a further frame has to pass
  // for it to become inactive.
  s.ui.frame(draw);
  EXPECT_FALSE(s.window_shown("Quorindel — Quick Start"));
}

TEST(HelpWindow, SupportLinkOnlyWithAnAddress) {
  HelpScreen s;
  s.address = "https://example.org/support";
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  ASSERT_TRUE(s.ui.click("Support →", draw));
  EXPECT_EQ(s.support_clicks, 1);
  EXPECT_TRUE(s.show_help);
}

}  // namespace
}  // namespace quorindel::ui::shell
