// Log texts are Windows-1252 bytes from the settings file to the socket;
// they become Unicode only where a person reads them.
#ifndef KESTRUNE_UPDATE_TEXT_WINDOWS1252_H_
#define KESTRUNE_UPDATE_TEXT_WINDOWS1252_H_

#include <optional>
#include <string>
#include <string_view>

// UTF-8 for Windows-1252 bytes. The five bytes the code page leaves
// unassigned map to the C1 control characters of the same value.
std::string Windows1252ToUtf8(std::string_view bytes);
// The same characters as UTF-16, for Windows' wide-character calls (the
// window's texts, the console). Every one is a single code unit.
std::u16string Windows1252ToUtf16(std::string_view bytes);

// The Windows-1252 bytes of UTF-8 text, for what a person typed that goes
// into the settings file; none when the text is not UTF-8 or holds a
// character the code page lacks.
std::optional<std::string> Utf8ToWindows1252(std::string_view utf8);

#endif  // KESTRUNE_UPDATE_TEXT_WINDOWS1252_H_
