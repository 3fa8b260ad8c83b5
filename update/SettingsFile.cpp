/*
 * Reads the settings file in chunks through a character-by-character state machine that writes
 * known keys straight into the settings. LoadSettings feeds each chunk to the reader and then
 * calls Finish, which applies an unterminated last line. Reader state outlives each Feed call, so
 * a line may be split anywhere between chunks.
 */
#include "update/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

const char kSettingsFileName[] = "morvath.ini";

namespace {

constexpr char kEndOfFile = 26;
constexpr std::size_t kLongestKey = 8;  // "username", "password"
constexpr std::size_t kReadChunk = 4096;

// Null means an unknown key, whose value is then skipped without being stored.
std::string* FieldForKey(const std::string& key, TClientSettings& settings) {
  if (key == "username") return &settings.UserName;
  if (key == "password") return &settings.Password;
  if (key == "useip#") return &settings.UseIPIndex;
  return nullptr;
}

// Closes the file on every path out of LoadSettings.
class SettingsFile {
 public:
  explicit SettingsFile(std::FILE* file) : file_(file) {}
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;
  ~SettingsFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

}  // namespace

bool TSettingsReader::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (ended_) return false;
    if (c == kEndOfFile) {
      ended_ = true;
      return false;
    }
    // The flag is a member, so a CR ending one chunk and an LF starting the next still end just
    // one line.
    const bool lf_of_cr_lf = after_cr_ && c == '\n';
    after_cr_ = c == '\r';
    if (lf_of_cr_lf) continue;
    if (c == '\r' || c == '\n') {
      EndLine();
    } else if (!after_colon_) {
      if (c == ':') {
        after_colon_ = true;
        separator_pending_ = true;
        // A key cut to eight characters must not match: "usernames" would otherwise be taken for
        // "username".
        if (!key_too_long_) target_ = FieldForKey(key_, settings_);
      } else if (key_.size() < kLongestKey) {
        key_.push_back(c);
      } else {
        key_too_long_ = true;
      }
    } else if (separator_pending_) {
      // Drops one character after the colon, whatever it is: "username: bob" gives "bob", but
      // "username:bob" gives "ob".
      separator_pending_ = false;
    } else if (target_ != nullptr) {
      value_.push_back(c);
    }
  }
  return !ended_;
}

void TSettingsReader::Finish() { EndLine(); }

void TSettingsReader::EndLine() {
  // An empty value is assigned too, so "password:" clears the password, while a line without a
  // colon changes nothing.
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
  // A directory cannot be opened as a file on Windows, and changes nothing
  // here either; nor does a pipe or a device, whose opening or reading could
  // wait forever.
  std::error_code error;
  // The error_code overload does not throw. A missing file passes the next check and is caught
  // when fopen fails.
  const std::filesystem::file_status status = std::filesystem::status(kSettingsFileName, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return;
  const SettingsFile file(std::fopen(kSettingsFileName, "rb"));
  if (file.get() == nullptr) return;

  TSettingsReader reader(settings);
  char chunk[kReadChunk];
  for (;;) {
    const std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get());
    // Checked before the count, since fread can return zero for an error as well as at the end.
    // Lines completed in earlier chunks have already changed `settings` when this throws.
    if (std::ferror(file.get())) {
      throw SettingsReadError(std::string("Cannot read the settings file \"") + kSettingsFileName +
                              "\": " + std::strerror(errno));
    }
    if (count == 0 || !reader.Feed(std::string_view(chunk, count))) break;
  }
  // Also runs after Ctrl-Z, so text before it on the same line still counts.
  reader.Finish();
}
