/*
 * Offers each text to the console first and, when there is none, sends its bytes through
 * unbuffered write calls. Both public writers end in Put, and a failure on either route goes
 * through Fail, which sets the flag Put tests first, so standard error hears of it once.
 */
#include "cli/StdoutLog.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Console.h"
#include "update/text/Windows1252.h"

namespace {

constexpr int kStandardOutput = 1;

}  // namespace

void StdoutLog::AddLine(const std::string& text) {
  Put(text + "\n", Windows1252ToUtf8(text) + "\n");
}

void StdoutLog::Write(const std::string& text) { Put(text, text); }

void StdoutLog::Fail(const std::string& reason) {
  failed_ = true;
  std::fprintf(stderr, "kestrune-update: cannot write to standard output: %s\n", reason.c_str());
}

void StdoutLog::Put(const std::string& text, const std::string& bytes) {
  if (failed_) return;
  std::string error;
  switch (WriteToConsole(text, error)) {
    case TConsoleWrite::kWritten:
      return;
    case TConsoleWrite::kFailed:
      Fail(error);
      return;
    case TConsoleWrite::kNotAConsole:
      break;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take less than it was offered: 10 of 25 bytes leave 15 for the next round.
    const auto count = write(kStandardOutput, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A write that takes nothing would never end the line either.
      Fail(std::strerror(count < 0 ? errno : EIO));
      return;
    }
    written += static_cast<std::size_t>(count);
  }
}
