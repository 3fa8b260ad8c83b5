// The log sink over the window's log view.
#ifndef KESTRUNE_APP_QT_MEMOLOG_H_
#define KESTRUNE_APP_QT_MEMOLOG_H_

#include <QPlainTextEdit>
#include <string>

#include "update/text/LogSink.h"

// The run's Windows-1252 text as the window shows it.
QString QStringFromWindows1252(const std::string& text);

class TMemoLog : public LogSink {
 public:
  explicit TMemoLog(QPlainTextEdit* memo) : memo_(memo) {}

  void AddLine(const std::string& text) override;
  void ClearLog();

 private:
  QPlainTextEdit* memo_;
};

#endif  // KESTRUNE_APP_QT_MEMOLOG_H_
