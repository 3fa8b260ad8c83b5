// Where a run writes its log lines.
#ifndef KESTRUNE_UPDATE_LOGSINK_H_
#define KESTRUNE_UPDATE_LOGSINK_H_

#include <string>

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Appends one line of 8-bit Windows-1252 text; the empty text appends an empty line.
  virtual void AddLine(const std::string& text) = 0;
};

#endif  // KESTRUNE_UPDATE_LOGSINK_H_
