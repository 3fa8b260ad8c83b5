// The keyring on Windows: the Credential Manager, a generic credential per
// user name, its password in UTF-16 as the system's own dialogs keep it.
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include "update/secret/Keyring.h"
#include "update/text/PrintableText.h"

namespace {

// Read and StoreKeyringPassword both build their target from this prefix through TargetName, so a
// changed prefix leaves passwords stored earlier unfound.
constexpr wchar_t kTargetPrefix[] = L"Kestrune:";

// The program's texts are in the ANSI code page, as the settings file is.
std::wstring Wide(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, so empty text is answered before it.
  if (text.empty()) return {};
  // The first call has no output buffer and only measures; the second fills a string of that size.
  // The length is given, so no terminator is counted: "abc" gives 3.
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// The way back from Wide, in the same two passes. It takes a length because the blob
// StoreKeyringPassword writes has no terminating zero.
std::string Ansi(const wchar_t* text, int length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), size, nullptr, nullptr);
  return ansi;
}

void WipeWide(std::wstring& text) {
  // Writes through a volatile pointer must be carried out, where plain ones to a string about to
  // be cleared could be dropped. The clear comes last because the loop needs the size.
  volatile wchar_t* const characters = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) characters[i] = 0;
  text.clear();
}

std::wstring TargetName(const std::string& user_name) { return kTargetPrefix + Wide(user_name); }

// By hand: the system writes the pointer in place, and the secret is wiped
// before the memory goes back.
struct TCredential {
  ~TCredential() {
    if (credential == nullptr) return;
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
  }
  PCREDENTIALW credential = nullptr;
};

class TCredentialManagerSource : public TPasswordSource {
 public:
  explicit TCredentialManagerSource(std::string user_name) : user_name_(std::move(user_name)) {}

  std::string Where() const override {
    return "the Credential Manager, filed under the user name \"" + PrintableText(user_name_) +
           "\"";
  }

  TPasswordAnswer Read() override {
    TCredential read;
    if (!CredReadW(TargetName(user_name_).c_str(), CRED_TYPE_GENERIC, 0, &read.credential)) {
      // Taken before another call can overwrite the thread's last error. A missing entry gets its
      // own message, apart from a store that fails.
      const DWORD error = GetLastError();
      if (error == ERROR_NOT_FOUND) {
        return {std::nullopt, "The Credential Manager holds no password for the user name \"" +
                                  PrintableText(user_name_) + "\""};
      }
      return {std::nullopt,
              "The Credential Manager does not answer (error " + std::to_string(error) + ")"};
    }
    const auto* characters = reinterpret_cast<const wchar_t*>(read.credential->CredentialBlob);
    // The blob's size is in bytes: 16 bytes are 8 UTF-16 units. A blob of 0 bytes gives an empty
    // password, not a missing one.
    const int length = static_cast<int>(read.credential->CredentialBlobSize / sizeof(wchar_t));
    return {Ansi(characters, length), {}};
  }

 private:
  std::string user_name_;
};

}  // namespace

std::unique_ptr<TPasswordSource> MakeKeyringSource(const std::string& user_name) {
  return std::make_unique<TCredentialManagerSource>(user_name);
}

bool StoreKeyringPassword(const std::string& user_name, const std::string& password,
                          std::string& problem) {
  std::wstring target = TargetName(user_name);
  std::wstring wide_user = Wide(user_name);
  std::wstring secret = Wide(password);
  CREDENTIALW credential = {};
  credential.Type = CRED_TYPE_GENERIC;
  // The structure only borrows the three strings, so they must stay alive and unchanged until
  // CredWriteW returns.
  credential.TargetName = target.data();
  credential.UserName = wide_user.data();
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
  // Kept for this user's later logons on this computer, but not carried to other computers.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // With flags 0 a credential of the same target and type is replaced, so storing again changes
  // the password.
  const bool stored = CredWriteW(&credential, 0) != 0;
  const DWORD error = GetLastError();
  WipeWide(secret);
  if (!stored) {
    problem =
        "The Credential Manager did not take the password (error " + std::to_string(error) + ")";
  }
  return stored;
}

bool KeyringAvailable() {
  // One maximum persistence per credential type, indexed by the type. CRED_PERSIST_NONE means this
  // logon session cannot store that type; a failed call counts as unavailable too.
  DWORD maximum[CRED_TYPE_MAXIMUM] = {};
  return CredGetSessionTypes(CRED_TYPE_MAXIMUM, maximum) &&
         maximum[CRED_TYPE_GENERIC] != CRED_PERSIST_NONE;
}
