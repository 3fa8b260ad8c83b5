// Standard output as a person reads it. A Windows console takes characters
// (UTF-16), whatever code page it shows; everything else, a terminal
// included, takes the bytes a file or pipe gets.
#ifndef KESTRUNE_CLI_CONSOLE_H_
#define KESTRUNE_CLI_CONSOLE_H_

#include <string>

enum class TConsoleWrite {
  kNotAConsole,  // nothing written: standard output takes bytes
  kWritten,
  kFailed,  // the console took not all of it; `error` says why
};

// Writes `text`, the program's own 8-bit (Windows-1252) text, to standard
// output when that is a console that takes characters.
TConsoleWrite WriteToConsole(const std::string& text, std::string& error);

#endif  // KESTRUNE_CLI_CONSOLE_H_
