/*
 * Serves a password from the file at a configured path, leaving the opening, checking and reading
 * to ReadSecretFile.
 */
#include "update/secret/PasswordFile.h"

#include "update/secret/SecretFile.h"
#include "update/text/PrintableText.h"

namespace {

class TFilePasswordSource : public TPasswordSource {
 public:
  explicit TFilePasswordSource(std::string path) : path_(std::move(path)) {}

  std::string Where() const override { return "the file " + PrintableText(path_); }

  // Each call opens the file anew, so a changed password is seen at the next Read. kOwnerOnly asks
  // for the check on other readers.
  TPasswordAnswer Read() override {
    return ReadSecretFile(path_, "The password file " + PrintableText(path_),
                          TSecretFileReaders::kOwnerOnly);
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<TPasswordSource> MakeFileSource(const std::string& path) {
  return std::make_unique<TFilePasswordSource>(path);
}
