#pragma once
// The help window: the built-in user manual (docs/USER_MANUAL.md, embedded in
// the program at build time; no manual file is read at run time) shown as one
// of three pages, drawn by a small line renderer that knows headings,
// bullets, table rows, fences and rules and nothing inside a line.
//
//   HelpWindow help;                                   // keeps the laid-out page
//   each frame: show_help_window(help, show_help, help_page, maker_web_address());
//
//   help_page_text(manual, HelpPage::KeyboardShortcuts)  // "## Keyboard shortcuts" .. next "\n## "
//   classify_help_line("## Rhythm trees")                // {Section, "Rhythm trees"}
//
// Sections: [Pages] [Lines] [Window]

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorindel::ui::shell {

// [Pages] ---------------------------------------------------------------------

enum class HelpPage : std::uint8_t { QuickStart = 0, UserManual = 1, KeyboardShortcuts = 2 };

inline constexpr std::string_view kProgramName = "Quorindel";
inline constexpr std::string_view kNoShortcutsSection = "See the User Manual for keyboard shortcuts.";

// "Quick Start", "User Manual", "Keyboard Shortcuts".
std::string_view help_page_name(HelpPage page) noexcept;

// "Quorindel — User Manual".
std::string help_window_title(HelpPage page);

// The built-in manual (docs/USER_MANUAL.md as built into the program).
std::string_view user_manual() noexcept;

// The page's text inside `manual`:
//   UserManual: the whole manual.
//   QuickStart (and any other value): from "## Quick Start" up to the line
//     break before the next "\n## ", or to the end; the whole manual when the
//     heading is missing.
//   KeyboardShortcuts: the same from "## Keyboard shortcuts"; the sentence
//     kNoShortcutsSection when the heading is missing.
// A "### " subsection does not end a section. The result views `manual` (or
// the static sentence).
std::string_view help_page_text(std::string_view manual, HelpPage page) noexcept;

// [Lines] ---------------------------------------------------------------------

enum class HelpLineKind : std::uint8_t {
  Label,       // plain label, wrapping: the whole line (also single characters)
  Space,       // empty line: 4 px of vertical space
  Heading,     // "# " line: heading style
  Section,     // "## " line: 6 px, strong label, separator
  Subsection,  // "### " line: 4 px, strong label
  TableRow,    // "| " line: the whole line in small text
  Bullet,      // "- " or "* " line: "•" and the text
  FenceText,   // "```word": the word in small text
  Nothing,     // a bare fence "```": draws nothing
  Rule,        // "---": a separator
};

struct HelpLine {
  HelpLineKind kind = HelpLineKind::Label;
  std::string_view text;  // what the kind draws (views the classified line)

  bool operator==(const HelpLine&) const = default;
};

// Removes trailing Unicode white space (ASCII spaces and controls, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_end_unicode(std::string_view text) noexcept;
std::string_view trim_unicode(std::string_view text) noexcept;

// The rule for one line, trailing white space already removed or not (it is
// removed first). Rules, first match wins: exactly one byte → Label; empty →
// Space; "# " → Heading; "## " → Section; "### " → Subsection; "| " →
// TableRow; "- " or "* " → Bullet; "```" → Nothing when that is all, else
// FenceText; exactly "---" → Rule; anything else → Label. A line of four
// hashes, a lone "#" or "#word" is a Label with its hashes.
HelpLine classify_help_line(std::string_view line) noexcept;

// The page split at "\n" (a "\r" before it dropped; no line for the empty
// piece after a final newline) and classified line by line. There is no state
// between lines: lines between two fences follow the same rules.
std::vector<HelpLine> layout_help_page(std::string_view page);

// [Window] --------------------------------------------------------------------

// What the help window keeps between frames: the page laid out once per page
// change, not every frame.
class HelpWindow {
 public:
  // The lines of `page` of `manual`, laid out again only when either changed.
  const std::vector<HelpLine>& lines(std::string_view manual, HelpPage page);

 private:
  const char* manual_data_ = nullptr;
  std::size_t manual_size_ = 0;
  HelpPage page_ = HelpPage::UserManual;
  bool valid_ = false;
  std::vector<HelpLine> lines_;
};

// What happened in the help window in one frame.
struct HelpWindowOutput {
  bool closed = false;         // title-bar close or "Close"
  bool support_clicked = false;  // "Support →": the caller opens the maker's address
};

// Draws the window while `show_help` is true: title help_window_title(page as
// it stood at the start of the frame), 640 × 520 by default, at least
// 420 × 280; the page row "Quick Start" / "Full Manual" / "Shortcuts" (a
// click shows the new page in the same frame) and "Close"; the page text in
// a scrolling area; a footer naming docs/USER_MANUAL.md and, when
// `maker_web_address` is not empty, the link "Support →" (the caller opens
// the address when the output says it was clicked). Closing sets `show_help` false and keeps `help_page`.
HelpWindowOutput show_help_window(HelpWindow& window, bool& show_help, HelpPage& help_page,
                                  std::string_view maker_web_address, std::string_view manual = user_manual());

// Draws already classified lines into the current window.
void draw_help_lines(const std::vector<HelpLine>& lines);

}  // namespace quorindel::ui::shell
