/*
 * Checks which password the settings lead to, or which message explains that there is none. Each
 * case prepares a scratch directory with at most one file, sets or removes CREDENTIALS_DIRECTORY,
 * fills the settings and reads the source that MakePasswordSource picks for them. The order
 * matters, since file, mode and variable must be in place before the read. Messages are compared
 * word for word, so a change in their wording has to be made here too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/ScratchDirectory.h"
#include "update/secret/PasswordSource.h"

namespace {

// What a case puts into its directory before the settings name a source.
struct Prepared {
  // A path relative to the case's directory; it may include a folder, as in "creds/kestrune".
  const char* name;
  std::string bytes;
  // Permission bits, written in octal in the table.
  int mode;
};

struct Case {
  const char* name;
  // Goes into the settings as the password itself and is used only when password_from is empty.
  std::string password_line;
  std::string password_from;
  std::optional<Prepared> file;
  // Where $CREDENTIALS_DIRECTORY points, relative to the case's directory;
  // none leaves it unset.
  std::optional<std::string> credentials_directory;
  // No value means that no password was obtained, which differs from an empty password that was
  // accepted.
  std::optional<std::string> expected_password;
  std::string expected_problem;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside Case. Without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const Case& test_case, std::ostream* out) { *out << test_case.name; }

// One byte over the limit of 4096; substr(1) gives the longest password that is accepted. It must
// stay above kCases, which is initialised after it and copies from it.
const std::string kLongLine(4097, 'x');

// One blank separates the keyword from the rest, so "file  pw" asks for a file whose name begins
// with a blank. Of a file only the first line counts: "Qz8 Vw3\r\nsecond\r\n" gives "Qz8 Vw3",
// with the inner blank kept and the carriage return dropped.
const Case kCases[] = {
    {"NoPasswordFromTakesThePasswordLine", "Qz8Vw3", "", {}, {}, "Qz8Vw3", ""},
    {"NoPasswordFromTakesAnEmptyPasswordLineAsToday", "", "", {}, {}, "", ""},
    {"FileFirstLineWithCrLf",
     "unused",
     "file pw",
     Prepared{"pw", "Qz8 Vw3\r\nsecond\r\n", 0600},
     {},
     "Qz8 Vw3",
     ""},
    {"FileWithoutLineEnd", "", "file pw", Prepared{"pw", "Qz8Vw3", 0400}, {}, "Qz8Vw3", ""},
    {"FileLongestPassword",
     "",
     "file pw",
     Prepared{"pw", kLongLine.substr(1) + "\n", 0600},
     {},
     kLongLine.substr(1),
     ""},
    {"FileGroupMayRead",
     "",
     "file pw",
     Prepared{"pw", "Qz8Vw3\n", 0640},
     {},
     std::nullopt,
     "The password file pw is refused: others may read it (mode 0640); make it readable by its "
     "owner only"},
    {"FileEveryoneMayRead",
     "",
     "file pw",
     Prepared{"pw", "Qz8Vw3\n", 0604},
     {},
     std::nullopt,
     "The password file pw is refused: others may read it (mode 0604); make it readable by its "
     "owner only"},
    {"FileMissing",
     "",
     "file nothing-here",
     {},
     {},
     std::nullopt,
     "The password file nothing-here cannot be opened (No such file or directory)"},
    {"FileIsADirectory", "", "file .", {}, {}, std::nullopt, "The password file . is not a file"},
    {"FileFirstLineEmpty",
     "",
     "file pw",
     Prepared{"pw", "\nQz8Vw3\n", 0600},
     {},
     std::nullopt,
     "The password file pw holds no password: its first line is empty"},
    {"FileFirstLineTooLong",
     "",
     "file pw",
     Prepared{"pw", kLongLine, 0600},
     {},
     std::nullopt,
     "The password file pw holds no password: its first line is longer than 4096 bytes"},
    {"Credential", "", "credential kestrune", Prepared{"creds/kestrune", "Qz8Vw3\n", 0400}, "creds",
     "Qz8Vw3", ""},
    {"CredentialMissing", "", "credential other", Prepared{"creds/kestrune", "Qz8Vw3\n", 0400},
     "creds", std::nullopt,
     "The credential \"other\" cannot be opened (No such file or directory)"},
    {"CredentialNameLeavesTheDirectory", "", "credential ../pw", Prepared{"pw", "Qz8Vw3\n", 0600},
     "creds", std::nullopt,
     "The credential name \"../pw\" is not a file name: it may hold no \"/\" or \"\\\""},
    {"CredentialNameIsTheParent", "", "credential ..", Prepared{"pw", "Qz8Vw3\n", 0600}, "creds",
     std::nullopt, "The credential name \"..\" is not a file name: it may hold no \"/\" or \"\\\""},
    {"CredentialNotHandedOver",
     "",
     "credential kestrune",
     Prepared{"creds/kestrune", "Qz8Vw3\n", 0400},
     {},
     std::nullopt,
     "No credential \"kestrune\": the service manager handed over none ($CREDENTIALS_DIRECTORY "
     "is not set; systemd sets it for LoadCredential=)"},
    {"UnknownSource",
     "Qz8Vw3",
     "Keyring",
     {},
     {},
     std::nullopt,
     "passwordfrom \"Keyring\" names no password source (it takes keyring, file PATH or "
     "credential NAME)"},
    {"FileWithoutPath",
     "Qz8Vw3",
     "file",
     {},
     {},
     std::nullopt,
     "passwordfrom \"file\" names no password source (it takes keyring, file PATH or credential "
     "NAME)"},
    {"FileWithTwoBlanks",
     "",
     "file  pw",
     Prepared{"pw", "Qz8Vw3\n", 0600},
     {},
     std::nullopt,
     "The password file  pw cannot be opened (No such file or directory)"},
};

class PasswordSourceTest : public testing::TestWithParam<Case> {};

TEST_P(PasswordSourceTest, ReadsTheNamedSourceOrSaysWhyNot) {
  const Case& test_case = GetParam();
  // Has to come before the file is written and stay alive until the read, since the paths in the
  // table are relative.
  const ScratchDirectory directory;
  if (test_case.file) {
    const std::filesystem::path path = test_case.file->name;
    // A bare name such as "pw" has no parent folder to create.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    ScratchDirectory::Write(path.string(), test_case.file->bytes);
    // Set after writing, because a file of mode 0400 could not be opened for writing by an
    // ordinary user. chmod also ignores the umask, so the mode is exactly the one in the table.
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(test_case.file->mode)), 0);
  }
  if (test_case.credentials_directory) {
    const std::string absolute =
        (std::filesystem::current_path() / *test_case.credentials_directory).string();
    setenv("CREDENTIALS_DIRECTORY", absolute.c_str(), 1);
  } else {
    // Removes a value that the tests' own environment may have brought along.
    unsetenv("CREDENTIALS_DIRECTORY");
  }

  TClientSettings settings;
  settings.UserName = "alice";
  settings.Password = test_case.password_line;
  settings.PasswordFrom = test_case.password_from;
  // The settings are declared before the answer and so outlive it, which matters when the answer
  // refers to the password line held in them.
  const TPasswordAnswer answer = MakePasswordSource(settings)->Read();
  // Done before the checks, so that the variable does not reach the next case.
  unsetenv("CREDENTIALS_DIRECTORY");

  const std::optional<std::string_view> text = answer.Text();
  // The view is copied into a string, so that both sides are optional strings and "no password"
  // stays distinct from an empty one.
  EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, test_case.expected_password);
  // The password line is lent by the settings, which keep it; every other
  // source reads a copy of its own.
  EXPECT_EQ(answer.kept != nullptr, test_case.password_from.empty());
  EXPECT_EQ(answer.problem, test_case.expected_problem);
}

INSTANTIATE_TEST_SUITE_P(Sources, PasswordSourceTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
