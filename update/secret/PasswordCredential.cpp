/*
 * Reads a password from a file in the directory that the service manager names in the environment.
 * The configured name is checked first, then the directory is looked up, and the joined path goes
 * to ReadSecretFile, whose answer is returned as it is.
 */
#include "update/secret/PasswordCredential.h"

#include <cstdlib>

#include "update/secret/SecretFile.h"
#include "update/text/PrintableText.h"

namespace {

constexpr char kCredentialsDirectory[] = "CREDENTIALS_DIRECTORY";

// A credential's name is a file name in the handed-over directory and
// nothing else: no path may lead the read out of it.
bool IsCredentialName(const std::string& name) {
  // "db-password" passes; "a/b", "a\b", "..", "." and the empty name do not. With both separators
  // refused, the two dot names are the ones left that would name a directory.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

class TCredentialPasswordSource : public TPasswordSource {
 public:
  explicit TCredentialPasswordSource(std::string name) : name_(std::move(name)) {}

  std::string Where() const override { return "the service manager's credential " + Quoted(); }

  TPasswordAnswer Read() override {
    if (!IsCredentialName(name_)) {
      return {std::nullopt, "The credential name " + Quoted() +
                                " is not a file name: it may hold no \"/\" or \"\\\""};
    }
    const char* const directory = std::getenv(kCredentialsDirectory);
    // An empty variable counts as unset: joined with "/" it would otherwise name a file in the
    // root directory.
    if (directory == nullptr || *directory == '\0') {
      return {std::nullopt, "No credential " + Quoted() +
                                ": the service manager handed over none ($CREDENTIALS_DIRECTORY "
                                "is not set; systemd sets it for LoadCredential=)"};
    }
    return ReadSecretFile(std::string(directory) + "/" + name_, "The credential " + Quoted(),
                          TSecretFileReaders::kAsHandedOver);
  }

 private:
  std::string Quoted() const { return "\"" + PrintableText(name_) + "\""; }

  std::string name_;
};

}  // namespace

std::unique_ptr<TPasswordSource> MakeCredentialSource(const std::string& name) {
  return std::make_unique<TCredentialPasswordSource>(name);
}
