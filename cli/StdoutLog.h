// The command's log on standard output.
#ifndef KESTRUNE_CLI_STDOUTLOG_H_
#define KESTRUNE_CLI_STDOUTLOG_H_

#include <string>

#include "update/text/LogSink.h"

// Each line goes out the moment it is logged, so a slow server shows where
// the run stands: as UTF-8 bytes to a file, a pipe or a terminal, as
// characters to a Windows console (cli/Console.h). The log is a report: when standard output fails
// (a reader that went away, a full disk), the failure is told once on standard error, nothing more
// is written, and the run goes on.
class StdoutLog : public LogSink {
 public:
  void AddLine(const std::string& text) override;
  // Writes `text` as it stands, under the same rule.
  void Write(const std::string& text);
  bool Failed() const { return failed_; }

 private:
  // `text` is what a console shows, `bytes` what anything else gets.
  void Put(const std::string& text, const std::string& bytes);
  void Fail(const std::string& reason);

  bool failed_ = false;
};

#endif  // KESTRUNE_CLI_STDOUTLOG_H_
