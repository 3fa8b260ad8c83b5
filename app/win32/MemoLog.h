// The log sink over the window's log view, a read-only edit control.
#ifndef KESTRUNE_APP_WIN32_MEMOLOG_H_
#define KESTRUNE_APP_WIN32_MEMOLOG_H_

#include <windows.h>

#include <string>

#include "update/text/LogSink.h"

// The run's Windows-1252 text as the window shows it.
std::wstring WideFromWindows1252(const std::string& text);

class TMemoLog : public LogSink {
 public:
  explicit TMemoLog(HWND memo = nullptr) : memo_(memo) {}

  void AddLine(const std::string& text) override;
  void ClearLog();

 private:
  HWND memo_;
};

#endif  // KESTRUNE_APP_WIN32_MEMOLOG_H_
