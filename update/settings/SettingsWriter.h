// Changes to the settings file as the settings dialog makes them: only the
// lines of the keys it changes are touched; every other line (comments,
// keys it does not know, blank lines) keeps its bytes, its place and its
// line end, and so does whatever follows a Ctrl-Z.
#ifndef KESTRUNE_UPDATE_SETTINGS_SETTINGSWRITER_H_
#define KESTRUNE_UPDATE_SETTINGS_SETTINGSWRITER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The value `key` is to have, or none to leave the key out of the file.
struct TSettingChange {
  std::string key;
  std::optional<std::string> value;
};

// Why `value` cannot stand in the settings file as the reader would read
// it back, in words for the person who typed it; empty when it can. A line
// end would end the value early and Ctrl-Z the whole file.
std::string UnwritableValueProblem(std::string_view value);

// `text` with `changes` made, as the reader reads the file: the last line
// that sets a key gets the new value (its separator kept when it is a
// blank or a tab) and earlier ones, which set nothing, stay; a key without
// a line gets one at the end, with the file's own line end, or
// `new_line_end` when the file has none yet; a key left out loses every
// line that sets it. A value the reader already reads changes nothing.
// Every value must be one that UnwritableValueProblem accepts.
std::string ApplySettingChanges(std::string_view text, const std::vector<TSettingChange>& changes,
                                std::string_view new_line_end);

#endif  // KESTRUNE_UPDATE_SETTINGS_SETTINGSWRITER_H_
