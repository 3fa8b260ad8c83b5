// The keyring through the real Secret Service that
// tests/support/secret_service.py starts for this test, unlocked.
#include "update/secret/Keyring.h"

#include <gtest/gtest.h>

#include <string>

#include "update/secret/PasswordSource.h"

namespace {

// Reads through the source that the settings select, as an update would, instead of calling the
// keyring directly.
TPasswordAnswer ReadFor(const std::string& user_name) {
  TClientSettings settings;
  settings.UserName = user_name;
  settings.PasswordFrom = "keyring";
  return MakePasswordSource(settings)->Read();
}

TEST(KeyringTest, UnlockedStoreAnswers) { EXPECT_TRUE(KeyringAvailable()); }

TEST(KeyringTest, StoredPasswordIsReadBackAndReplaced) {
  // The cases run in order against one store: "alice" comes twice, so the second password has to
  // replace the first.
  const struct {
    const char* name;
    std::string user_name;
    std::string password;
  } cases[] = {
      {"plain", "alice", "Qz8Vw3"},
      {"replaced", "alice", "second Qz8"},
      {"bytes beyond ASCII and blanks", "b\xC3\xB6rje", " \xC3\xA9t\xC3\xA9 \"&= "},
      {"another user beside", "carol", "Kd5.Jx2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    ASSERT_TRUE(StoreKeyringPassword(c.user_name, c.password, problem)) << problem;
    const TPasswordAnswer answer = ReadFor(c.user_name);
    EXPECT_EQ(answer.password, c.password);
    EXPECT_EQ(answer.problem, "");
  }
  // Asked again after the other users were stored, to show that their entries did not overwrite
  // hers.
  EXPECT_EQ(ReadFor("alice").password, "second Qz8");
}

// No password is nullopt, distinct from an empty one, and the problem names the user. This relies
// on no test storing one for "nobody-here".
TEST(KeyringTest, UserWithoutPasswordIsAProblemToReport) {
  const TPasswordAnswer answer = ReadFor("nobody-here");
  EXPECT_EQ(answer.password, std::nullopt);
  EXPECT_EQ(answer.problem, "The keyring holds no password for the user name \"nobody-here\"");
}

}  // namespace
