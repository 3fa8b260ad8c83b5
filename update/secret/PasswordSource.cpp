#include "update/secret/PasswordSource.h"

#include <string_view>

#include "update/secret/Keyring.h"
#include "update/secret/PasswordCredential.h"
#include "update/secret/PasswordFile.h"
#include "update/text/PrintableText.h"

namespace {

// The password line of the settings file, as every run read it before
// there was a choice.
class TSettingsLineSource : public TPasswordSource {
 public:
  explicit TSettingsLineSource(const std::string& password) : password_(password) {}

  std::string Where() const override { return "the settings file's password line"; }
  TPasswordAnswer Read() override { return {std::nullopt, {}, &password_}; }

 private:
  // The settings outlive every source made from them.
  const std::string& password_;
};

// A passwordfrom line this program cannot follow: nothing is sent, rather
// than an empty password or the password line the user meant to retire.
class TUnknownSource : public TPasswordSource {
 public:
  explicit TUnknownSource(const std::string& value) : value_(value) {}

  std::string Where() const override {
    return "\"" + PrintableText(value_) + "\", which names no source";
  }
  TPasswordAnswer Read() override {
    return {std::nullopt, "passwordfrom \"" + PrintableText(value_) +
                              "\" names no password source (it takes keyring, file PATH or "
                              "credential NAME)"};
  }

 private:
  std::string value_;
};

// The argument after a source's word and one blank, taken as it stands,
// like every value of the file; none when `value` is not that word.
std::optional<std::string> Argument(std::string_view value, std::string_view word) {
  if (value.size() <= word.size() + 1 || value.substr(0, word.size()) != word ||
      value[word.size()] != ' ') {
    return std::nullopt;
  }
  return std::string(value.substr(word.size() + 1));
}

}  // namespace

std::unique_ptr<TPasswordSource> MakePasswordSource(const TClientSettings& settings) {
  const std::string& from = settings.PasswordFrom;
  if (from.empty()) return std::make_unique<TSettingsLineSource>(settings.Password);
  if (from == "keyring") return MakeKeyringSource(settings.UserName);
  if (const auto path = Argument(from, "file")) return MakeFileSource(*path);
  if (const auto name = Argument(from, "credential")) return MakeCredentialSource(*name);
  return std::make_unique<TUnknownSource>(from);
}
