// Where a run writes its log lines.
#ifndef KESTRUNE_UPDATE_TEXT_LOGSINK_H_
#define KESTRUNE_UPDATE_TEXT_LOGSINK_H_

#include <string>

// The 8-bit character that opens each status line.
constexpr char StatusMarker = '\xFE';

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Appends one line of 8-bit Windows-1252 text; the empty text appends an empty line.
  virtual void AddLine(const std::string& text) = 0;
};

// Appends `text` as a status line: the marker, one blank and the text.
inline void AddStatusLine(LogSink& log, const std::string& text) {
  log.AddLine(std::string(1, StatusMarker) + " " + text);
}

// Where a check's lines go: a check that sends nothing writes nothing.
class TDroppedLines : public LogSink {
 public:
  void AddLine(const std::string&) override {}
};

#endif  // KESTRUNE_UPDATE_TEXT_LOGSINK_H_
