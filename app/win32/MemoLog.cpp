#include "app/win32/MemoLog.h"

#include "update/text/Windows1252.h"

std::wstring WideFromWindows1252(const std::string& text) {
  // Through the one table the other front ends read too, so that every
  // window shows the same characters for the same bytes.
  const std::string utf8 = Windows1252ToUtf8(text);
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size);
  wide.resize(static_cast<std::size_t>(length));
  return wide;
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
