#include "update/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char kSettingsFileName[] = "morvath.ini";

namespace {

constexpr char kEndOfFile = 26;
constexpr std::size_t kLongestKey = 8;  // "username", "password"
constexpr std::size_t kReadChunk = 4096;

std::string* FieldForKey(const std::string& key, TClientSettings& settings) {
  if (key == "username") return &settings.UserName;
  if (key == "password") return &settings.Password;
  if (key == "useip#") return &settings.UseIPIndex;
  return nullptr;
}

// Closes the descriptor on every path out of LoadSettings.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool TSettingsReader::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (ended_) return false;
    if (c == kEndOfFile) {
      ended_ = true;
      return false;
    }
    const bool lf_of_cr_lf = after_cr_ && c == '\n';
    after_cr_ = c == '\r';
    if (lf_of_cr_lf) continue;
    if (c == '\r' || c == '\n') {
      EndLine();
    } else if (!after_colon_) {
      if (c == ':') {
        after_colon_ = true;
        separator_pending_ = true;
        if (!key_too_long_) target_ = FieldForKey(key_, settings_);
      } else if (key_.size() < kLongestKey) {
        key_.push_back(c);
      } else {
        key_too_long_ = true;
      }
    } else if (separator_pending_) {
      separator_pending_ = false;
    } else if (target_ != nullptr) {
      value_.push_back(c);
    }
  }
  return !ended_;
}

void TSettingsReader::Finish() { EndLine(); }

void TSettingsReader::EndLine() {
  if (target_ != nullptr) *target_ = value_;
  key_.clear();
  key_too_long_ = false;
  after_colon_ = false;
  separator_pending_ = false;
  target_ = nullptr;
  value_.clear();
}

void ReadSettingsText(std::string_view bytes, TClientSettings& settings) {
  TSettingsReader reader(settings);
  reader.Feed(bytes);
  reader.Finish();
}

void LoadSettings(TClientSettings& settings) {
  const FileDescriptor file(open(kSettingsFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return;
  struct stat status;
  if (fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode)) return;

  TSettingsReader reader(settings);
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t count = read(file.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      throw SettingsReadError(std::string("Cannot read the settings file \"") + kSettingsFileName +
                              "\": " + std::strerror(errno));
    }
    if (count == 0 || !reader.Feed(std::string_view(chunk, static_cast<std::size_t>(count)))) {
      break;
    }
  }
  reader.Finish();
}
