/*
 * Reads the first line of a small file as a password and returns either that or a problem text.
 * The file is opened once, and its kind, its readers and its content are all examined through that
 * descriptor, so replacing the path meanwhile changes nothing. The read buffer is wiped on each
 * way out once reading has begun.
 */
#include "update/secret/SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

#include "platform/OwnedDescriptor.h"
#include "update/settings/OthersMayRead.h"
#include "update/text/ErrorText.h"
#include "update/text/WipeText.h"

namespace {

#ifdef _WIN32
constexpr int kOpenFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
// A FIFO in the file's place must not make the run wait for a writer.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

}  // namespace

TPasswordAnswer ReadSecretFile(const std::string& path, const std::string& what,
                               TSecretFileReaders readers) {
  const TOwnedDescriptor file(open(path.c_str(), kOpenFlags));
  if (file.get() < 0) {
    return {std::nullopt, what + " cannot be opened (" + ErrorText(errno) + ")"};
  }
  struct stat status;
  // Must come before any read: the flags let a FIFO open at once, and here it is turned away along
  // with directories and devices.
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return {std::nullopt, what + " is not a file"};
  }
  if (readers == TSecretFileReaders::kOwnerOnly) {
    const std::string others = OthersMayRead(file.get());
    if (!others.empty()) {
      return {std::nullopt,
              what + " is refused: " + others + "; make it readable by its owner only"};
    }
  }

  // One byte past the longest password tells a password from a longer file.
  std::string bytes(kLongestSecret + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto count =
        read(file.get(), bytes.data() + filled, static_cast<unsigned>(bytes.size() - filled));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // Saved first, because wiping the buffer may change errno.
      const int error = errno;
      WipeText(bytes);
      return {std::nullopt, what + " cannot be read (" + ErrorText(error) + ")"};
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  std::size_t line_end = bytes.find_first_of("\r\n");
  // Without a line end the search gives npos, which becomes the number of bytes read. A file of
  // 4096 bytes and no line end passes; 4097 such bytes give 4097 and are refused below.
  if (line_end > filled) line_end = filled;
  TPasswordAnswer answer;
  if (line_end > kLongestSecret) {
    answer.problem = what + " holds no password: its first line is longer than " +
                     std::to_string(kLongestSecret) + " bytes";
  } else if (line_end == 0) {
    answer.problem = what + " holds no password: its first line is empty";
  } else {
    // A copy of its own, so the whole buffer, with whatever followed the first line, can be wiped
    // afterwards.
    answer.password = bytes.substr(0, line_end);
  }
  WipeText(bytes);
  return answer;
}
