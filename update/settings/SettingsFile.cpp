#include "update/settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform/OwnedDescriptor.h"
#include "update/settings/OthersMayRead.h"
#include "update/text/ErrorText.h"

const char kSettingsFileName[] = "morvath.ini";

namespace {

constexpr char kEndOfFile = 26;
constexpr std::size_t kReadChunk = 4096;

#ifdef _WIN32
constexpr int kOpenFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
// Opening a FIFO that nobody writes to waits for a writer unless the open
// is non-blocking; a regular file's reads do not heed the flag.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

std::string* FieldForKey(const std::string& key, TClientSettings& settings) {
  if (key == "username") return &settings.UserName;
  if (key == "password") return &settings.Password;
  if (key == "useip#") return &settings.UseIPIndex;
  if (key == "checkevery") return &settings.CheckEvery;
  if (key == "checkip") return &settings.CheckIP;
  if (key == "protocol") return &settings.Protocol;
  if (key == "hostname") return &settings.HostName;
  if (key == "updatepath") return &settings.UpdatePath;
  if (key == "server") return &settings.ServerFromFile;
  if (key == "passwordfrom") return &settings.PasswordFrom;
  if (key == "cafile") return &settings.CaFile;
  if (key == "timeout") return &settings.Timeout;
  return nullptr;
}

// Only a regular file is read: a directory, a pipe or a device in its
// place counts as no file at all.
bool IsRegularFile(const TOwnedDescriptor& file) {
  struct stat status;
  return fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool TSettingsReader::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (ended_) return false;
    digest_ = (digest_ ^ static_cast<unsigned char>(c)) * 0x100000001B3;  // FNV-1a's prime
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
      } else if (key_.size() < kLongestKeyKept) {
        key_.push_back(c);
      } else {
        key_too_long_ = true;
      }
    } else if (separator_pending_) {
      separator_pending_ = false;
      separator_ = c;
    } else if (target_ != nullptr) {
      value_.push_back(c);
    }
  }
  return !ended_;
}

void TSettingsReader::Finish() { EndLine(); }

void TSettingsReader::EndLine() {
  if (target_ != nullptr) *target_ = value_;
  if (observer_) {
    TSettingsLine line;
    line.number = line_number_;
    line.key = key_;
    line.key_cut = key_too_long_;
    line.has_colon = after_colon_;
    line.separator = separator_;
    line.sets_field = target_ != nullptr;
    line.value = value_;
    observer_(line);
  }
  ++line_number_;
  separator_.reset();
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

namespace {

// Opens kSettingsFileName as every reader of it must and hands `take` its
// bytes as they come, until `take` returns false or the file ends.
// Says in `others_may_read`, when given, who else may read the file.
template <typename Take>
TSettingsFileState ReadSettingsChunks(Take take, int& open_error,
                                      std::string* others_may_read = nullptr) {
  // The type is judged on the descriptor that is read, never on the name:
  // what the name stands for may change between a look and an open.
  const TOwnedDescriptor file(open(kSettingsFileName, kOpenFlags));
  if (file.get() < 0) {
    open_error = errno;
    return errno == ENOENT ? TSettingsFileState::kMissing : TSettingsFileState::kCannotOpen;
  }
  if (!IsRegularFile(file)) return TSettingsFileState::kNotAFile;
  if (others_may_read != nullptr) *others_may_read = OthersMayRead(file.get());

  char chunk[kReadChunk];
  for (;;) {
    const auto count = read(file.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      throw SettingsReadError(std::string("Cannot read the settings file \"") + kSettingsFileName +
                              "\": " + ErrorText(errno));
    }
    if (count == 0 || !take(std::string_view(chunk, static_cast<std::size_t>(count)))) break;
  }
  return TSettingsFileState::kRead;
}

}  // namespace

std::optional<std::uint64_t> LoadSettings(TClientSettings& settings) {
  TSettingsReader reader(settings);
  int open_error = 0;
  const TSettingsFileState state =
      ReadSettingsChunks([&](std::string_view bytes) { return reader.Feed(bytes); }, open_error);
  if (state != TSettingsFileState::kRead) return std::nullopt;
  reader.Finish();
  return reader.ContentDigest();
}

TSettingsFileBytes ReadSettingsFile() {
  TSettingsFileBytes file;
  int open_error = 0;
  file.state = ReadSettingsChunks(
      [&](std::string_view bytes) {
        file.bytes.append(bytes);
        return true;
      },
      open_error, &file.others_may_read);
  if (file.state == TSettingsFileState::kCannotOpen) file.open_error = ErrorText(open_error);
  return file;
}
