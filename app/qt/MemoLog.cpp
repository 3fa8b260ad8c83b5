#include "app/qt/MemoLog.h"

#include "update/text/Windows1252.h"

// Through the one table the other front ends read too, so that every
// window shows the same characters for the same bytes.
QString QStringFromWindows1252(const std::string& text) {
  return QString::fromStdString(Windows1252ToUtf8(text));
}

void TMemoLog::AddLine(const std::string& text) {
  memo_->appendPlainText(QStringFromWindows1252(text));
}

void TMemoLog::ClearLog() { memo_->clear(); }
