/*
 * Turns an embedded manual into the pages of an ImGui help window. A page is cut out of the manual
 * by its "## " heading, split at newlines and classified line by line, and each frame the
 * classified lines are drawn by kind. Nearly everything passes along as string views into the
 * manual, so no text is copied on the way, and the manual has to outlive the laid-out lines.
 * HelpWindow keeps that layout between frames; the page choice and the visibility flag belong to
 * the caller and are changed through references.
 */
#include "ui/shell/help.hpp"

// Sections: [Pages] [Lines] [Window]

#include <fmt/core.h>
#include <imgui.h>

#include <cfloat>
#include <cstddef>
#include <optional>
#include <span>

#include "quorindel_manual/embedded_manual.hpp"
#include "ui/shell/detail/text_style.hpp"

namespace quorindel::ui::shell {

// [Pages] ---------------------------------------------------------------------

std::string_view help_page_name(HelpPage page) noexcept {
  // There is no default case; a value outside the enum falls out of the switch and gets the same
  // name as the Quick Start page, in step with the fallback in help_page_text.
  switch (page) {
    case HelpPage::QuickStart: return "Quick Start";
    case HelpPage::UserManual: return "User Manual";
    case HelpPage::KeyboardShortcuts: return "Keyboard Shortcuts";
  }
  return "Quick Start";
}

std::string help_window_title(HelpPage page) {
  return fmt::format("{} — {}", kProgramName, help_page_name(page));
}

std::string_view user_manual() noexcept {
  // The length comes from the span, so the embedded bytes need no terminating zero. They are
  // viewed as chars in place, not copied.
  const std::span<const unsigned char> bytes = manual::user_manual();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

namespace {

// The section opened by `heading` up to the next "\n## ", or none.
std::optional<std::string_view> section(std::string_view manual, std::string_view heading) noexcept {
  // The first match counts, wherever it stands, so the heading text must not appear earlier in the
  // manual than the heading itself.
  const std::size_t start = manual.find(heading);
  if (start == std::string_view::npos) return std::nullopt;
  // The search begins after the heading, and the heading stays in the result, so the page opens
  // with its own Section line. With "## A\nx\n## B" the start is 0 and the end is 6, which gives
  // "## A\nx".
  const std::size_t end = manual.find("\n## ", start + heading.size());
  return manual.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

std::string_view help_page_text(std::string_view manual, HelpPage page) noexcept {
  switch (page) {
    case HelpPage::UserManual:
      return manual;
    case HelpPage::KeyboardShortcuts:
      return section(manual, "## Keyboard shortcuts").value_or(kNoShortcutsSection);
    case HelpPage::QuickStart:
      break;
  }
  return section(manual, "## Quick Start").value_or(manual);
}

// [Lines] ---------------------------------------------------------------------

namespace {

// White space by code point, listed by hand so that the answer does not depend on the C locale as
// isspace does.
bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Length in bytes of the white-space character ending `text`, 0 when the last
// character is not white space (or not valid UTF-8).
std::size_t trailing_space_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character. It takes
  // at most four bytes, the longest UTF-8 form, and the `len < n` test keeps it from reading
  // before the start of the text.
  std::size_t n = text.size();
  std::size_t len = 1;
  while (len < 4 && len < n && (byte(n - len) & 0xc0) == 0x80) ++len;
  const unsigned char lead = byte(n - len);
  char32_t c = 0;
  // The lead byte must announce exactly the length that was counted; the mask then keeps its
  // payload bits. On a mismatch the result is 0, which ends the trimming loops and leaves
  // malformed bytes in the text.
  if (len == 1 && lead < 0x80) {
    c = lead;
  } else if (len == 2 && (lead & 0xe0) == 0xc0) {
    c = lead & 0x1f;
  } else if (len == 3 && (lead & 0xf0) == 0xe0) {
    c = lead & 0x0f;
  } else if (len == 4 && (lead & 0xf8) == 0xf0) {
    c = lead & 0x07;
  } else {
    return 0;
  }
  // Each continuation byte adds six bits. For E3 80 80 the lead gives 3, then 3 << 6 = 0xC0, then
  // 0xC0 << 6 = 0x3000, the ideographic space, so the function returns 3.
  for (std::size_t i = n - len + 1; i < n; ++i) c = (c << 6) | (byte(i) & 0x3f);
  return is_unicode_space(c) ? len : 0;
}

std::size_t leading_space_length(std::string_view text) noexcept {
  // Decode the first character by trimming a prefix copy from its end.
  if (text.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  // The lead byte alone tells the length. A stray continuation byte gives 0, and a character cut
  // off by the end of the text is refused on the next line.
  std::size_t len = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
  if (len == 0 || len > text.size()) return 0;
  // Comparing with `len` makes sure the prefix is one whole character. For the bytes E3 80 20 the
  // prefix ends in a plain space of length 1, not 3, so nothing is trimmed.
  return trailing_space_length(text.substr(0, len)) == len ? len : 0;
}

// Drops only the run of hashes at the front: "## #5" becomes "#5".
std::string_view without_hashes(std::string_view line) noexcept {
  const std::size_t first = line.find_first_not_of('#');
  return trim_unicode(first == std::string_view::npos ? std::string_view{} : line.substr(first));
}

}  // namespace

// Removes one whole character per pass, so the view is never cut inside a UTF-8 sequence; a length
// of 0 ends the loop, also for empty text.
std::string_view trim_end_unicode(std::string_view text) noexcept {
  while (const std::size_t len = trailing_space_length(text)) text.remove_suffix(len);
  return text;
}

std::string_view trim_unicode(std::string_view text) noexcept {
  while (const std::size_t len = leading_space_length(text)) text.remove_prefix(len);
  return trim_end_unicode(text);
}

HelpLine classify_help_line(std::string_view line) noexcept {
  // Trimming comes first and decides some cases: "## " with nothing after it becomes "##", matches
  // no heading rule and ends up as a Label.
  line = trim_end_unicode(line);
  if (line.size() == 1) return {HelpLineKind::Label, line};
  if (line.empty()) return {HelpLineKind::Space, {}};
  // The space is part of each prefix, so the three heading tests exclude one another: "## x" does
  // not start with "# ".
  if (line.starts_with("# ")) return {HelpLineKind::Heading, without_hashes(line)};
  if (line.starts_with("## ")) return {HelpLineKind::Section, without_hashes(line)};
  if (line.starts_with("### ")) return {HelpLineKind::Subsection, without_hashes(line)};
  // The space is needed here too: "| a | b |" is a row, but "|---|---|" falls through to Label.
  if (line.starts_with("| ")) return {HelpLineKind::TableRow, line};
  if (line.starts_with("- ") || line.starts_with("* ")) return {HelpLineKind::Bullet, trim_unicode(line.substr(2))};
  if (line.starts_with("```")) {
    if (line.size() == 3) return {HelpLineKind::Nothing, {}};
    // Only the text after the opening fence is kept, so "```cpp" yields "cpp".
    return {HelpLineKind::FenceText, line.substr(3)};
  }
  if (line == "---") return {HelpLineKind::Rule, {}};
  return {HelpLineKind::Label, line};
}

std::vector<HelpLine> layout_help_page(std::string_view page) {
  std::vector<HelpLine> lines;
  std::size_t start = 0;
  // For "a\r\n\nb" the passes start at 0, 3 and 4 and give Label "a", Space and Label "b". A final
  // newline sets `start` to the page size, which ends the loop without an extra empty line.
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? page.size() : end + 1;
    if (end == std::string_view::npos) end = page.size();
    std::string_view line = page.substr(start, end - start);
    if (line.ends_with('\r') && end < page.size()) line.remove_suffix(1);
    lines.push_back(classify_help_line(line));
    start = next;
  }
  return lines;
}

// [Window] --------------------------------------------------------------------

const std::vector<HelpLine>& HelpWindow::lines(std::string_view manual, HelpPage page) {
  // The manual is compared by address and length, not by content, which keeps the per-frame check
  // cheap. The text must therefore stay unchanged in place while this object is in use; lines_
  // also views it.
  if (!valid_ || page != page_ || manual.data() != manual_data_ || manual.size() != manual_size_) {
    lines_ = layout_help_page(help_page_text(manual, page));
    page_ = page;
    manual_data_ = manual.data();
    manual_size_ = manual.size();
    valid_ = true;
  }
  return lines_;
}

void draw_help_lines(const std::vector<HelpLine>& lines) {
  for (const HelpLine& line : lines) {
    switch (line.kind) {
      case HelpLineKind::Label:
        detail::text(line.text);
        break;
      case HelpLineKind::Space:
        detail::vertical_space(4.0f);
        break;
      case HelpLineKind::Heading:
        detail::heading_text(line.text);
        break;
      case HelpLineKind::Section:
        detail::vertical_space(6.0f);
        detail::strong_text(line.text);
        ImGui::Separator();
        break;
      case HelpLineKind::Subsection:
        detail::vertical_space(4.0f);
        detail::strong_text(line.text);
        break;
      case HelpLineKind::TableRow:
      case HelpLineKind::FenceText:
        detail::small_text(line.text);
        break;
      case HelpLineKind::Bullet:
        ImGui::TextUnformatted("•");
        ImGui::SameLine();
        detail::text(line.text);
        break;
      case HelpLineKind::Nothing:
        break;
      case HelpLineKind::Rule:
        ImGui::Separator();
        break;
    }
  }
}

HelpWindowOutput show_help_window(HelpWindow& window, bool& show_help, HelpPage& help_page,
                                  std::string_view maker_web_address, std::string_view manual) {
  HelpWindowOutput out;
  if (!show_help) return out;
  // The window's identity is its title, so each page keeps its own place.
  const std::string title = help_window_title(help_page);
  ImGui::SetNextWindowSize(ImVec2(640.0f, 520.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(420.0f, 280.0f), ImVec2(FLT_MAX, FLT_MAX));
  // Begin clears `open` when the title-bar cross is clicked. It is kept apart from `show_help` so
  // that both ways of closing meet in one place after End.
  bool open = true;
  bool close_clicked = false;
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
    struct Entry {
      const char* label;
      HelpPage page;
    };
    constexpr Entry kEntries[] = {{"Quick Start", HelpPage::QuickStart},
                                  {"Full Manual", HelpPage::UserManual},
                                  {"Shortcuts", HelpPage::KeyboardShortcuts}};
    for (const Entry& entry : kEntries) {
      // Passing the text size stops the Selectable from filling the whole row, which leaves room
      // for the other entries and the Close button beside it.
      const ImVec2 size = ImGui::CalcTextSize(entry.label);
      if (ImGui::Selectable(entry.label, help_page == entry.page, 0, size)) help_page = entry.page;
      ImGui::SameLine();
    }
    const float close_width = ImGui::CalcTextSize("Close").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    const float right = ImGui::GetWindowContentRegionMax().x - close_width;
    // Pushes Close to the right edge, but only forwards: in a narrow window it stays right behind
    // the entries instead of covering them.
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    close_clicked = ImGui::Button("Close");
    ImGui::Separator();

    // A negative child height means "all but this much", so this reserves one framed row plus
    // spacing below the scrolling text for the footer.
    const float footer = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    if (ImGui::BeginChild("##help_text", ImVec2(0.0f, -footer), false)) {
      draw_help_lines(window.lines(manual, help_page));
    }
    // EndChild must run even when BeginChild returned false; the same holds for Begin and End of
    // the window.
    ImGui::EndChild();
    ImGui::Separator();
    ImGui::AlignTextToFramePadding();
    detail::small_weak_text("Full manual on disk: docs/USER_MANUAL.md");
    if (!maker_web_address.empty()) {
      ImGui::SameLine();
      if (detail::link_button("Support →")) out.support_clicked = true;
      detail::tooltip(maker_web_address);
    }
  }
  ImGui::End();
  if (!open || close_clicked) {
    show_help = false;
    out.closed = true;
  }
  return out;
}

}  // namespace quorindel::ui::shell
