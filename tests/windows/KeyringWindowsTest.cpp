// The keyring on Windows: the Credential Manager through CredWriteW and
// CredReadW, and a password file judged by its access list.
#include <gtest/gtest.h>
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>
// sddl.h too.
#include <sddl.h>

#include <string>

#include "tests/support/ScratchDirectory.h"
#include "update/secret/Keyring.h"
#include "update/secret/PasswordSource.h"

namespace {

TPasswordAnswer ReadFrom(const std::string& user_name, const std::string& password_from) {
  TClientSettings settings;
  settings.UserName = user_name;
  settings.PasswordFrom = password_from;
  return MakePasswordSource(settings)->Read();
}

TEST(KeyringWindowsTest, CredentialManagerAnswers) { EXPECT_TRUE(KeyringAvailable()); }

TEST(KeyringWindowsTest, StoredPasswordIsReadBackAndReplaced) {
  const struct {
    const char* name;
    std::string user_name;
    std::string password;
  } cases[] = {
      {"plain", "alice", "Qz8Vw3"},
      {"replaced", "alice", "second Qz8"},
      // Windows-1252 letters, the program's own texts on Windows.
      {"letters beyond ASCII", "b\xF6rje", " \xE9t\xE9 \"&= "},
      {"another user beside", "carol", "Kd5.Jx2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    ASSERT_TRUE(StoreKeyringPassword(c.user_name, c.password, problem)) << problem;
    const TPasswordAnswer answer = ReadFrom(c.user_name, "keyring");
    EXPECT_EQ(answer.password, c.password);
    EXPECT_EQ(answer.problem, "");
  }
  EXPECT_EQ(ReadFrom("alice", "keyring").password, "second Qz8");
}

// What the system's own tools file (cmdkey /generic:Kestrune:NAME) is read
// as the program files it: UTF-16 under the target "Kestrune:NAME".
TEST(KeyringWindowsTest, PasswordFiledByAnotherProgramIsRead) {
  std::wstring target = L"Kestrune:dave";
  std::wstring user = L"dave";
  std::wstring secret = L"Jx2 \u00e9";
  CREDENTIALW credential = {};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(CredWriteW(&credential, 0));
  EXPECT_EQ(ReadFrom("dave", "keyring").password, "Jx2 \xE9");
  CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
}

TEST(KeyringWindowsTest, UserWithoutPasswordIsAProblemToReport) {
  const TPasswordAnswer answer = ReadFrom("nobody-here", "keyring");
  EXPECT_EQ(answer.password, std::nullopt);
  EXPECT_EQ(answer.problem,
            "The Credential Manager holds no password for the user name \"nobody-here\"");
}

// A password file made with the access list a user would give it (icacls
// /inheritance:r /grant:r %USERNAME%:F), and one that everyone may read:
// Windows' answer to "readable only by its owner" is the access list.
TEST(KeyringWindowsTest, PasswordFileIsJudgedByItsAccessList) {
  const struct {
    const char* name;
    const wchar_t* access;  // SDDL: OW is the owner, WD everyone
    const char* problem;
  } cases[] = {
      {"owner only", L"D:P(A;;FA;;;OW)", ""},
      {"everyone may read", L"D:P(A;;FA;;;OW)(A;;FR;;;WD)",
       "The password file pw is refused: others may read it; make it readable by its owner "
       "only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory directory;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.access, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const HANDLE file = CreateFileW(L"pw", GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "Qz8Vw3\r\n", 8, &written, nullptr);
    CloseHandle(file);
    const TPasswordAnswer answer = ReadFrom("alice", "file pw");
    EXPECT_EQ(answer.problem, c.problem);
    EXPECT_EQ(answer.password.has_value(), *c.problem == '\0');
  }
}

}  // namespace
