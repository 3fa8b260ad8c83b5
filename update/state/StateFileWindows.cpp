#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>

#include "update/state/StateFile.h"
#include "update/state/WidePath.h"

namespace {

constexpr int kNameAttempts = 16;
constexpr DWORD kLargestRead = 1 << 20;

// Owns one file handle and closes it on every path. Not platform/Owned.h:
// a failed CreateFileW gives INVALID_HANDLE_VALUE, which is no constant a
// template can hold, and Close() must report whether the writes got out.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

  // Closes now, for the callers that must know whether the last writes
  // reached the file.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Creates a new file beside `target` under a name nobody holds yet and sets
// `name` to it; clears `name` when there is none. CREATE_NEW never opens a
// file or link someone else put there. The file takes the folder's
// permissions, and %LOCALAPPDATA% and what is below it are the user's own
// already, so nothing more is asked for.
HANDLE CreateBeside(const std::wstring& target, std::wstring& name) {
  std::random_device entropy;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = target + L"." + std::to_wstring(entropy()) + L".tmp";
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  name.clear();
  return INVALID_HANDLE_VALUE;
}

// A new file beside the one it will replace, removed again unless it was
// moved into that one's place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::wstring& target) : file_(CreateBeside(target, name_)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (name_.empty()) return;
    // Windows deletes no file that is still open.
    if (file_.get() != INVALID_HANDLE_VALUE) file_.Close();
    DeleteFileW(name_.c_str());
  }

  // Writes every byte and waits until they are on the disk: a move that
  // reaches the disk before the content would leave an empty file after a
  // crash.
  bool WriteAndClose(std::string_view bytes) {
    if (file_.get() == INVALID_HANDLE_VALUE) return false;
    while (!bytes.empty()) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kLargestRead));
      DWORD written = 0;
      if (!WriteFile(file_.get(), bytes.data(), piece, &written, nullptr) || written == 0) {
        return false;
      }
      bytes.remove_prefix(written);
    }
    return FlushFileBuffers(file_.get()) && file_.Close();
  }

  bool MoveTo(const std::wstring& target) {
    if (!MoveFileExW(name_.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return false;
    }
    name_.clear();
    return true;
  }

 private:
  // The name first: creating the file sets it.
  std::wstring name_;
  FileHandle file_;
};

// The folder that holds `path`: all before its last separator, or none for
// a path without one, or a drive's root ("C:\\") itself.
std::wstring ParentFolder(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return L"";
  if (separator == 2 && path[1] == L':') return path.substr(0, 3);
  return path.substr(0, separator);
}

// Creates `folder` and the missing folders above it.
bool MakeFolders(const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::wstring parent = ParentFolder(folder);
  if (!parent.empty() && parent != folder && !MakeFolders(parent)) return false;
  return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::string StateFilePath(std::string_view name) {
  const wchar_t* const local_app_data = _wgetenv(L"LOCALAPPDATA");
  if (local_app_data == nullptr || *local_app_data == L'\0') return "";
  std::string path = Utf8Path(local_app_data);
  if (path.empty()) return "";
  if (path.back() != '\\' && path.back() != '/') path.push_back('\\');
  return path.append("Kestrune\\").append(name);
}

std::optional<std::string> ReadStateFile(const std::string& path, std::size_t limit) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return std::nullopt;
  // Shared for deleting too, so that a reader never makes a writer's move
  // over the file fail.
  const FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE || GetFileType(file.get()) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  // One byte more than the limit tells a file that is longer.
  std::string bytes(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const DWORD piece =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, kLargestRead));
    DWORD count = 0;
    if (!ReadFile(file.get(), bytes.data() + filled, piece, &count, nullptr)) return std::nullopt;
    if (count == 0) break;
    filled += count;
  }
  if (filled > limit) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

bool ReplaceStateFile(const std::string& path, std::string_view bytes, std::string* failure) {
  // The reason is taken at once: removing the temporary file may set it anew.
  const auto failed = [failure] {
    if (failure != nullptr) {
      *failure = std::system_category().message(static_cast<int>(GetLastError()));
    }
    return false;
  };
  const std::wstring wide = WidePath(path);
  if (wide.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return failed();
  }
  const std::wstring folder = ParentFolder(wide);
  if (!folder.empty() && !MakeFolders(folder)) return failed();
  TemporaryFile temporary(wide);
  if (!temporary.WriteAndClose(bytes) || !temporary.MoveTo(wide)) return failed();
  return true;
}

struct TStateFileLock::TLockFile {
  explicit TLockFile(HANDLE opened) : handle(opened) {}
  FileHandle handle;
};

TStateFileLock::TStateFileLock(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return;
  const std::wstring folder = ParentFolder(wide);
  if (!folder.empty() && !MakeFolders(folder)) return;
  auto file = std::make_unique<TLockFile>(
      CreateFileW((wide + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file->handle.get() == INVALID_HANDLE_VALUE) return;
  // Polled rather than waited for in LockFileEx itself, so that the wait has a bound.
  constexpr auto kPollEvery = std::chrono::milliseconds(20);
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateLockWaitMs);
  for (;;) {
    OVERLAPPED whole{};
    if (LockFileEx(file->handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole)) {
      break;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return;
    if (std::chrono::steady_clock::now() >= give_up) return;
    std::this_thread::sleep_for(kPollEvery);
  }
  file_ = std::move(file);
}

TStateFileLock::~TStateFileLock() {
  if (file_ == nullptr) return;
  OVERLAPPED whole{};
  UnlockFileEx(file_->handle.get(), 0, MAXDWORD, MAXDWORD, &whole);
}
