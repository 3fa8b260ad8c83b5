// The command's standard output on a Windows console: the console gets
// characters, so a code page such as 437, which has no "þ" at the byte
// UTF-8 would give it, still shows the status marker and the server's words.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "cli/StdoutLog.h"

namespace {

// A console of the test's own as standard output, showing code page 437.
class OwnConsole {
 public:
  OwnConsole() {
    FreeConsole();
    allocated_ = AllocConsole();
    output_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    previous_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
    SetConsoleOutputCP(437);
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;
  ~OwnConsole() {
    SetStdHandle(STD_OUTPUT_HANDLE, previous_);
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    if (allocated_) FreeConsole();
  }

  bool Ready() const { return allocated_ && output_ != INVALID_HANDLE_VALUE; }
  SHORT CursorRow() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output_, &info);
    return info.dwCursorPosition.Y;
  }
  // The characters of one row, without the blanks that fill it.
  std::wstring Row(SHORT row) const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output_, &info);
    std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(output_, text.data(), info.dwSize.X, COORD{0, row}, &read);
    text.resize(read);
    return text.substr(0, text.find_last_not_of(L' ') + 1);
  }

 private:
  BOOL allocated_ = FALSE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE previous_ = nullptr;
};

TEST(ConsoleTest, LinesReachTheConsoleAsCharactersWhateverItsCodePage) {
  OwnConsole console;
  ASSERT_TRUE(console.Ready()) << "no console: error " << GetLastError();
  struct Case {
    const char* name;
    std::string line;  // the program's own bytes
    std::wstring shown;
  } const cases[] = {
      {"StatusMarker", "\xFE Server returned \"Updated successfully\"",
       L"\u00FE Server returned \"Updated successfully\""},
      {"BytesTheCodePageRemaps", "\x80 \x9F \x81", L"\u20AC \u0178 \u0081"},
      {"Latin1", "Username  : J\xF6rg", L"Username  : J\u00F6rg"},
  };
  StdoutLog output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SHORT row = console.CursorRow();
    output.AddLine(c.line);
    EXPECT_EQ(console.Row(row), c.shown);
    // The line ended, as "\n" ends it in a file.
    EXPECT_EQ(console.CursorRow(), row + 1);
  }
  EXPECT_FALSE(output.Failed());
}

}  // namespace
