// The settings file "morvath.ini": lines of key, ":", one separator
// character and the value; nothing trimmed, keys compared exactly, the last
// of repeated keys wins. CR, CR LF and LF end a line; Ctrl-Z ends the file.
#ifndef KESTRUNE_UPDATE_SETTINGS_SETTINGSFILE_H_
#define KESTRUNE_UPDATE_SETTINGS_SETTINGSFILE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "update/settings/ClientSettings.h"

extern const char kSettingsFileName[];

// The one error that stops a run: the settings file opened but could not be read.
class SettingsReadError : public std::runtime_error {
 public:
  explicit SettingsReadError(const std::string& message) : std::runtime_error(message) {}
};

// What one line of the file did, for a report that explains the file.
struct TSettingsLine {
  int number = 0;  // counted from 1
  // Everything before the first ":" (the whole line without one), cut after
  // kLongestKeyKept bytes.
  std::string key;
  bool key_cut = false;
  bool has_colon = false;
  // The byte after the colon, dropped whatever it is; none when the line
  // ended at the colon.
  std::optional<char> separator;
  // True when the key named a field: the line stored `value` there.
  bool sets_field = false;
  std::string value;
};

// Longer than every key the file knows, so that a report can show a
// mistyped one; a key this long matches none of them anyway.
constexpr std::size_t kLongestKeyKept = 32;

using TSettingsLineObserver = std::function<void(const TSettingsLine&)>;

// Reads the file's bytes as they arrive, so that a file of any size is read
// without holding more than the values it assigns.
class TSettingsReader {
 public:
  explicit TSettingsReader(TClientSettings& settings, TSettingsLineObserver observer = {})
      : settings_(settings), observer_(std::move(observer)) {}

  // False once Ctrl-Z has ended the file: later bytes are not part of it.
  bool Feed(std::string_view bytes);
  // Takes a last line that no line end closed.
  void Finish();
  // A digest of every byte fed, to tell whether a file's contents changed
  // without keeping them, password and all.
  std::uint64_t ContentDigest() const { return digest_; }

 private:
  void EndLine();

  TClientSettings& settings_;
  TSettingsLineObserver observer_;
  int line_number_ = 1;
  std::optional<char> separator_;
  std::string key_;
  bool key_too_long_ = false;
  bool after_colon_ = false;
  bool separator_pending_ = false;
  std::string* target_ = nullptr;
  std::string value_;
  bool after_cr_ = false;
  bool ended_ = false;
  std::uint64_t digest_ = 0xCBF29CE484222325;  // FNV-1a's offset basis
};

// Applies a whole settings text to `settings`.
void ReadSettingsText(std::string_view bytes, TClientSettings& settings);

// Reads kSettingsFileName from the current directory into `settings`. A file
// that cannot be opened, or anything but a file (a directory, a pipe, a
// device), changes nothing. Throws
// SettingsReadError when the opened file cannot be read. Gives the digest of
// the file's contents, none when there was no file to read.
std::optional<std::uint64_t> LoadSettings(TClientSettings& settings);

// What opening kSettingsFileName the way LoadSettings does found.
enum class TSettingsFileState { kRead, kMissing, kCannotOpen, kNotAFile };

struct TSettingsFileBytes {
  TSettingsFileState state = TSettingsFileState::kMissing;
  std::string open_error;  // why it could not be opened, for kCannotOpen
  std::string bytes;       // all of it, for kRead
  // Why others than its owner may read it, for kRead; empty when they may not.
  std::string others_may_read;
};

// Reads kSettingsFileName from the current directory whole, opened and read
// as LoadSettings does. Throws SettingsReadError when it opened but cannot
// be read.
TSettingsFileBytes ReadSettingsFile();

#endif  // KESTRUNE_UPDATE_SETTINGS_SETTINGSFILE_H_
