// Paths travel as UTF-8 inside the programs and meet Windows as UTF-16
// through the W calls: a user's profile folder may be named in letters the
// ANSI code page lacks. Written with the system's converters rather than
// std::filesystem, whose conversions bring the C++ library's whole locale
// machinery into a static program.
#ifndef KESTRUNE_UPDATE_STATE_WIDEPATH_H_
#define KESTRUNE_UPDATE_STATE_WIDEPATH_H_

#include <string>

// The UTF-16 form of `utf8`, or the empty text when it is empty or not
// UTF-8: a path must never open another file than the one it names.
std::wstring WidePath(const std::string& utf8);

// The UTF-8 form of `wide`, or the empty text.
std::string Utf8Path(const std::wstring& wide);

#endif  // KESTRUNE_UPDATE_STATE_WIDEPATH_H_
