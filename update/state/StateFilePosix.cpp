#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "platform/OwnedDescriptor.h"
#include "update/state/StateFile.h"

namespace {

// What the XDG base directory rules ask of the folders an application
// creates, and what a file only its owner should read needs.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr int kNameAttempts = 16;

// Creates a new file for its owner only beside `target`, under a name
// nobody holds yet, and sets `name` to it; clears `name` and gives -1 when
// there is none. O_EXCL with O_NOFOLLOW: never a file or link someone else
// put there.
int CreateBeside(const std::string& target, std::string& name) {
  std::random_device entropy;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = target + "." + std::to_string(entropy()) + ".tmp";
    const int descriptor = open(
        name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kFileMode);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

// A new file beside the one it will replace, removed again unless it was
// renamed into that one's place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) : file_(CreateBeside(target, name_)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!name_.empty()) unlink(name_.c_str());
  }

  // Writes every byte and waits until they are on the disk: a rename that
  // reaches the disk before the content would leave an empty file after a
  // crash.
  bool WriteAndClose(std::string_view bytes) {
    if (file_.get() < 0) return false;
    while (!bytes.empty()) {
      const ssize_t count = write(file_.get(), bytes.data(), bytes.size());
      if (count < 0 && errno == EINTR) continue;
      if (count == 0) errno = ENOSPC;
      if (count <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return fsync(file_.get()) == 0 && file_.Close();
  }

  bool RenameTo(const std::string& target) {
    if (rename(name_.c_str(), target.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

 private:
  // The name first: creating the file sets it.
  std::string name_;
  TOwnedDescriptor file_;
};

// Creates `folder` and the missing folders above it, each for its owner
// only; folders that already exist keep their modes.
bool MakeFolders(const std::filesystem::path& folder) {
  struct stat status;
  if (stat(folder.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && !MakeFolders(parent)) return false;
  return mkdir(folder.c_str(), kFolderMode) == 0 || errno == EEXIST;
}

}  // namespace

std::string StateFilePath(std::string_view name) {
  // The XDG rules ignore a relative XDG_STATE_HOME, and so do we: it would
  // put the file wherever the program happened to start.
  const char* const state_home = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state_home != nullptr && state_home[0] == '/') {
    folder = state_home;
  } else {
    const char* const home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return "";
    folder = std::string(home) + "/.local/state";
  }
  if (folder.back() != '/') folder.push_back('/');
  return folder.append("kestrune/").append(name);
}

std::optional<std::string> ReadStateFile(const std::string& path, std::size_t limit) {
  // Non-blocking, so that a FIFO put in the file's place does not wait for
  // a writer; the type is judged on the open descriptor, not on the name.
  const TOwnedDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  // One byte more than the limit tells a longer file.
  std::string bytes(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count = read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > limit) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

bool ReplaceStateFile(const std::string& path, std::string_view bytes, std::string* failure) {
  // The reason is taken at once: removing the temporary file may set errno anew.
  const auto failed = [failure] {
    if (failure != nullptr) *failure = std::generic_category().message(errno);
    return false;
  };
  if (path.empty()) {
    errno = ENOENT;
    return failed();
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !MakeFolders(folder)) return failed();
  TemporaryFile temporary(path);
  if (!temporary.WriteAndClose(bytes) || !temporary.RenameTo(path)) return failed();
  // The rename itself reaches the disk with the folder. A file system that
  // cannot flush a folder still has the new file in place, which is what
  // the caller asked for, so only the attempt counts here.
  const TOwnedDescriptor parent(
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() >= 0) fsync(parent.get());
  return true;
}

struct TStateFileLock::TLockFile {
  TOwnedDescriptor descriptor;
};

TStateFileLock::TStateFileLock(const std::string& path) {
  if (path.empty()) return;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !MakeFolders(folder)) return;
  const std::string name = path + ".lock";
  TOwnedDescriptor descriptor(
      open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kFileMode));
  if (descriptor.get() < 0) return;
  // Polled rather than waited for in flock itself, so that the wait has a bound.
  constexpr auto kPollEvery = std::chrono::milliseconds(20);
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateLockWaitMs);
  while (flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= give_up) return;
    std::this_thread::sleep_for(kPollEvery);
  }
  file_ = std::make_unique<TLockFile>(TLockFile{std::move(descriptor)});
}

// Closing the descriptor lets the lock go.
TStateFileLock::~TStateFileLock() = default;
