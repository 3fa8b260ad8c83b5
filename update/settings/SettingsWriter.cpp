#include "update/settings/SettingsWriter.h"

#include <cstddef>

namespace {

constexpr char kEndOfFile = 26;

// One line of the file as the reader splits it.
struct TLine {
  std::string_view content;
  std::string_view line_end;  // CR, CR LF, LF, or empty for a last line without one

  // Everything before the first ":", which is the key the reader matches,
  // or none when the line has no colon.
  std::optional<std::string_view> Key() const {
    const std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return content.substr(0, colon);
  }
  // What the reader takes as the value: everything after the character
  // that follows the colon.
  std::string_view Value() const {
    const std::size_t colon = content.find(':');
    return colon + 2 <= content.size() ? content.substr(colon + 2) : std::string_view();
  }
};

struct TSplitText {
  std::vector<TLine> lines;
  // From a Ctrl-Z on, which the reader never reads.
  std::string_view tail;
};

TSplitText SplitLines(std::string_view text) {
  TSplitText split;
  const std::size_t end_of_file = text.find(kEndOfFile);
  if (end_of_file != std::string_view::npos) {
    split.tail = text.substr(end_of_file);
    text = text.substr(0, end_of_file);
  }
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      split.lines.push_back({text, {}});
      break;
    }
    const std::size_t end_length = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    split.lines.push_back({text.substr(0, end), text.substr(end, end_length)});
    text.remove_prefix(end + end_length);
  }
  return split;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string UnwritableValueProblem(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return "A line break cannot be part of a value in the settings file.";
  }
  if (value.find(kEndOfFile) != std::string_view::npos) {
    return "The character Ctrl-Z cannot be part of a value in the settings file.";
  }
  return {};
}

std::string ApplySettingChanges(std::string_view text, const std::vector<TSettingChange>& changes,
                                std::string_view new_line_end) {
  TSplitText split = SplitLines(text);
  std::vector<std::string> replaced(split.lines.size());
  std::vector<bool> dropped(split.lines.size(), false);
  std::vector<std::string> appended;

  for (const TSettingChange& change : changes) {
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < split.lines.size(); ++i) {
      if (split.lines[i].Key() == std::string_view(change.key)) {
        last = i;
        if (!change.value) dropped[i] = true;
      }
    }
    if (!change.value) continue;
    if (!last) {
      appended.push_back(change.key + ": " + *change.value);
      continue;
    }
    const TLine& line = split.lines[*last];
    if (line.Value() == *change.value) continue;
    const char old_separator =
        line.content.size() > change.key.size() + 1 ? line.content[change.key.size() + 1] : ' ';
    const char separator = IsBlank(old_separator) ? old_separator : ' ';
    replaced[*last] = change.key + ":" + separator + *change.value;
  }

  std::string_view line_end = new_line_end;
  for (const TLine& line : split.lines) {
    if (!line.line_end.empty()) {
      line_end = line.line_end;
      break;
    }
  }

  std::string out;
  out.reserve(text.size() + 64);
  for (std::size_t i = 0; i < split.lines.size(); ++i) {
    if (dropped[i]) continue;
    const TLine& line = split.lines[i];
    if (!replaced[i].empty()) {
      out += replaced[i];
    } else {
      out += line.content;
    }
    out += line.line_end;
  }
  if (!appended.empty()) {
    // A last line without its line end gets one, so that the new lines
    // start on lines of their own.
    if (!out.empty() && out.back() != '\r' && out.back() != '\n') out += line_end;
    for (const std::string& line : appended) {
      out += line;
      out += line_end;
    }
  }
  out += split.tail;
  return out;
}
