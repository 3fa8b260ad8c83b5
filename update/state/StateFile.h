// The files in which the client keeps what must survive a restart: where
// they live, and how they are read and replaced, one backend per platform
// (update/state/StateFilePosix.cpp, update/state/StateFileWindows.cpp). Paths are UTF-8
// on Windows, bytes as they stand elsewhere.
#ifndef KESTRUNE_UPDATE_STATE_STATEFILE_H_
#define KESTRUNE_UPDATE_STATE_STATEFILE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The path of the state file `name` in the program's own state folder, or
// the empty text when the system names no such folder.
std::string StateFilePath(std::string_view name);

// The whole content of the regular file at `path`, or nothing when it cannot
// be opened or read, is anything but a regular file, or holds more than
// `limit` bytes.
std::optional<std::string> ReadStateFile(const std::string& path, std::size_t limit);

// Puts `bytes` in place of the file at `path` in one step, through a
// temporary file beside it that is flushed to disk before it is renamed,
// and creates the missing folders above it. Whatever fails leaves the old
// file as it was and removes the temporary one, and sets `failure`, when
// given, to the system's reason.
bool ReplaceStateFile(const std::string& path, std::string_view bytes,
                      std::string* failure = nullptr);

// An advisory lock on the file PATH.lock beside the state file at `path`,
// so that the programs of one user that share the state file take turns
// reading, acting on and replacing it. Waits while another holds it, at most
// kStateLockWait: a holder that hangs must not stop this program for good.
// Holds nothing when the lock cannot be had; the caller then goes on as it
// would alone.
class TStateFileLock {
 public:
  explicit TStateFileLock(const std::string& path);
  ~TStateFileLock();
  TStateFileLock(const TStateFileLock&) = delete;
  TStateFileLock& operator=(const TStateFileLock&) = delete;

  bool Held() const { return file_ != nullptr; }

 private:
  // The open lock file, one backend's own.
  struct TLockFile;
  std::unique_ptr<TLockFile> file_;
};

// Longer than a run of the other program can take (its exchange and its
// address search are bounded well within it).
constexpr int kStateLockWaitMs = 60 * 1000;

#endif  // KESTRUNE_UPDATE_STATE_STATEFILE_H_
