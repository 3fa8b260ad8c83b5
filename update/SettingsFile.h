// The settings file "morvath.ini": lines of key, ":", one separator
// character and the value; nothing trimmed, keys compared exactly, the last
// of repeated keys wins. CR, CR LF and LF end a line; Ctrl-Z ends the file.
#ifndef KESTRUNE_UPDATE_SETTINGSFILE_H_
#define KESTRUNE_UPDATE_SETTINGSFILE_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "update/ClientSettings.h"

extern const char kSettingsFileName[];

// The one error that stops a run: the settings file opened but could not be read.
class SettingsReadError : public std::runtime_error {
 public:
  explicit SettingsReadError(const std::string& message) : std::runtime_error(message) {}
};

// Reads the file's bytes as they arrive, so that a file of any size is read
// without holding more than the values it assigns.
class TSettingsReader {
 public:
  explicit TSettingsReader(TClientSettings& settings) : settings_(settings) {}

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

#endif  // KESTRUNE_UPDATE_SETTINGSFILE_H_
