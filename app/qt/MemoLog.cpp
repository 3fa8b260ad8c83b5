#include "app/qt/MemoLog.h"

#include "update/Windows1252.h"

void TMemoLog::AddLine(const std::string& text) {
  memo_->appendPlainText(QString::fromStdString(Windows1252ToUtf8(text)));
}

void TMemoLog::ClearLog() { memo_->clear(); }
