#include "cli/StdoutLog.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "update/text/Windows1252.h"

namespace {

constexpr int kStandardOutput = 1;

}  // namespace

void StdoutLog::AddLine(const std::string& text) { Write(Windows1252ToUtf8(text) + "\n"); }

void StdoutLog::Write(const std::string& text) {
  std::size_t written = 0;
  while (!failed_ && written < text.size()) {
    const auto count = write(kStandardOutput, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A write that takes nothing would never end the line either.
      const int error = count < 0 ? errno : EIO;
      failed_ = true;
      std::fprintf(stderr, "kestrune-update: cannot write to standard output: %s\n",
                   std::strerror(error));
      return;
    }
    written += static_cast<std::size_t>(count);
  }
}
