/*
 * Sends text to the console as UTF-16 in pieces, once GetConsoleMode has shown that standard
 * output is a console at all; a file or pipe fails that test and nothing is written.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "cli/Console.h"
#include "update/text/Windows1252.h"

TConsoleWrite WriteToConsole(const std::string& text, std::string& error) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) {
    return TConsoleWrite::kNotAConsole;
  }
  // Characters, not bytes, so that no code page can show the marker and
  // the server's words as anything else.
  const std::u16string characters = Windows1252ToUtf16(text);
  std::size_t written = 0;
  while (written < characters.size()) {
    // At most 8192 characters go per call. Windows-1252 yields no surrogate pairs, so a cut can
    // fall anywhere.
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(characters.size() - written, 8192));
    DWORD count = 0;
    // A call that takes nothing counts as a failure, or the loop would never end.
    if (!WriteConsoleW(output, characters.data() + written, chunk, &count, nullptr) || count == 0) {
      error = "the console takes no more characters (error " + std::to_string(GetLastError()) + ")";
      return TConsoleWrite::kFailed;
    }
    written += count;
  }
  return TConsoleWrite::kWritten;
}
