#include "app/win32/MemoLog.h"

#include "update/text/Windows1252.h"

std::wstring WideFromWindows1252(const std::string& text) {
  // Through the one table the other front ends read too, so that every
  // window shows the same characters for the same bytes.
  const std::u16string utf16 = Windows1252ToUtf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

void TMemoLog::AddLine(const std::string& text) {
  // Every line ends with its own line end, so the next one starts below it
  // and an empty text still adds a line.
  const std::wstring line = WideFromWindows1252(text) + L"\r\n";
  const LRESULT end = SendMessageW(memo_, WM_GETTEXTLENGTH, 0, 0);
  SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

void TMemoLog::ClearLog() { SetWindowTextW(memo_, L""); }
