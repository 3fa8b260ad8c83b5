/*
 * The tests run CheckSettings on settings text held in memory and compare the lines of its report
 * with the ones expected. Two tables drive most of this: one varies the file's text and state, the
 * other, left out on Windows, varies the server argument and a real password file written to a
 * scratch directory. Each test fills a TSettingsCheckInput, including a choose_address callback
 * that replaces the machine's real local addresses, and reads back the lines and account_complete.
 * Both table tests also search each reported line for pieces of the password. Two separate tests
 * cover the server argument with dyndns2 and a file that cannot be opened.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/FakeSockets.h"
#include "tests/support/ScratchDirectory.h"
#include "update/settings/DefaultServer.h"
#include "update/settingscheck/SettingsCheck.h"

namespace {

// Both paths are plain text put into the input and expected back in the messages. The tests supply
// the file's state and bytes themselves, so no such directory has to exist.
constexpr char kDirectory[] = "/home/ann/.config/kestrune";
constexpr char kPath[] = "/home/ann/.config/kestrune/morvath.ini";
// Random-looking, so that no three characters of it occur in a line by chance.
constexpr char kPassword[] = "Qz8Vw3";

// One settings file and the whole report it must give.
struct Case {
  const char* name;
  // For kMissing and kNotAFile the bytes stay empty, and the report is then built from the
  // defaults: built-in server, no user name, no password, address index 0.
  TSettingsFileState state;
  std::string bytes;
  // The names found beside the expected file. They matter when the file is missing:
  // "morvath.ini.txt", "Morvath.ini" and a name with a trailing blank each give a hint, while
  // "notes.txt" gives none.
  std::vector<std::string> directory_names;
  // Compared as a whole, so an extra line, a lost line or a changed order fails the case.
  std::vector<std::string> expected;
  // The expected account_complete. Warnings leave it true, as in TimeoutThatIsNoTime; a missing
  // user name or password, or a protocol whose settings cannot be used, makes it false.
  bool complete;
};

// Names the case in a failure instead of dumping its bytes.
void PrintTo(const Case& test_case, std::ostream* out) { *out << test_case.name; }

// These strings have to stand above the tables. Objects at namespace scope in one file are
// initialised in the order of their definitions, and the tables copy these into their vectors.
const std::string kFound = std::string("Settings file: ") + kPath;
const std::string kNoFile =
    std::string("No settings file: there is no morvath.ini in ") + kDirectory;
const std::string kBuiltInServer = std::string("server: \"") + kDefaultServer + "\", built in";
const std::string kAlice = "username: \"alice\"";
const std::string kNoUser = "username: not set";
// The 6 is the length of kPassword. The tables spell the password out in their file texts, so a
// new password means changing those texts and the counts of 6, 5 and 8 as well.
const std::string kPasswordSet = "password: set, 6 characters";
const std::string kNoPassword = "password: not set";
// Expected when the file has no useip# line: the index is then "0", which the address callbacks
// here answer with 192.0.2.7.
const std::string kFirstAddress = "useip#: \"0\", picks the local address 192.0.2.7";
const std::string kReady = "Ready: user name and password are set";
const std::string kDyndns2 = "protocol: \"dyndns2\"";
const std::string kUsualPath = "updatepath: \"/nic/update\" (the usual one)";
// Expected only in the dyndns2 cases, where the report adds the full address it would use. Port
// 443 appears although neither the file nor the argument names one.
const std::string kDefaultHttps = std::string("server: https://") + kDefaultServer + ":443";
// This replaces the usual last line even when user name and password are both set, as in
// UnknownProtocol.
const std::string kProtocolNotReady = "Not ready: the protocol's settings cannot be used";

// The expected lists show the report's order: the file, then remarks on single lines, then server,
// username, password, useip#, optional keys and at last the verdict. Remarks about one line can be
// two, as for a byte-order mark before a line without a colon. The values follow the reader's rule
// that one character after the colon is dropped: "password:Qz8Vw3" leaves "z8Vw3", hence 5
// characters, and "password: Qz8Vw3  " keeps two blanks, hence 8. Control bytes such as 0x1B and
// 0x7F are expected as "?".
const Case kCases[] = {
    {"GoodFile",
     TSettingsFileState::kRead,
     "username: alice\r\npassword: Qz8Vw3\r\nuseip#: 1\r\n",
     {},
     {kFound, kBuiltInServer, kAlice, kPasswordSet,
      "useip#: \"1\", picks the local address 192.0.2.8", kReady},
     true},
    {"ByteOrderMark",
     TSettingsFileState::kRead,
     "\xEF\xBB\xBFusername: alice\r\npassword: Qz8Vw3\r\n",
     {},
     {kFound,
      "Line 1 sets nothing: a byte-order mark stands before the key \"username\" (save the file "
      "without one)",
      kBuiltInServer, kNoUser, kPasswordSet, kFirstAddress, "Not ready: no user name"},
     false},
    {"ByteOrderMarkBeforePasswordWithoutColon",
     TSettingsFileState::kRead,
     "\xEF\xBB\xBFQz8Vw3\nusername: alice\n",
     {},
     {kFound,
      "Line 1 sets nothing: a byte-order mark stands before the key (save the file without one)",
      "Line 1 sets nothing: it has no colon", kBuiltInServer, kAlice, kNoPassword, kFirstAddress,
      "Not ready: no password"},
     false},
    {"KeyWithCapitals",
     TSettingsFileState::kRead,
     "Username: alice\nPASSWORD: Qz8Vw3\n",
     {},
     {kFound, "Line 1 sets nothing: keys are lower case, \"Username\" is not \"username\"",
      "Line 2 sets nothing: keys are lower case, \"PASSWORD\" is not \"password\"", kBuiltInServer,
      kNoUser, kNoPassword, kFirstAddress, "Not ready: no user name and no password"},
     false},
    {"NoBlankAfterColon",
     TSettingsFileState::kRead,
     "username:alice\npassword:Qz8Vw3\n",
     {},
     {kFound,
      "Line 1: no blank after \"username:\", so the first character \"a\" of the value is dropped "
      "as the separator",
      "Line 2: no blank after \"password:\", so the first character of the value is dropped as "
      "the separator",
      kBuiltInServer, "username: \"lice\"", "password: set, 5 characters", kFirstAddress, kReady},
     true},
    {"BlanksAroundValues",
     TSettingsFileState::kRead,
     "username:  alice \npassword: Qz8Vw3  \n",
     {},
     {kFound, "Line 1: the username value starts with 1 blank, which is part of it",
      "Line 1: the username value ends with 1 blank, which is part of it",
      "Line 2: the password value ends with 2 blanks, which are part of it", kBuiltInServer,
      "username: \" alice \"", "password: set, 8 characters", kFirstAddress, kReady},
     true},
    {"BlanksAroundKey",
     TSettingsFileState::kRead,
     " username: alice\npassword : Qz8Vw3\n",
     {},
     {kFound, "Line 1 sets nothing: blanks around the key \" username\" are part of it",
      "Line 2 sets nothing: blanks around the key \"password \" are part of it", kBuiltInServer,
      kNoUser, kNoPassword, kFirstAddress, "Not ready: no user name and no password"},
     false},
    {"LinesWithoutColon",
     TSettingsFileState::kRead,
     "username alice\r\n \t\r\nQz8Vw3\r\npassword: Qz8Vw3\r\n",
     {},
     {kFound, "Line 1 sets nothing: it has no colon (it starts with \"username\")",
      "Line 3 sets nothing: it has no colon", kBuiltInServer, kNoUser, kPasswordSet, kFirstAddress,
      "Not ready: no user name"},
     false},
    {"TrustedCertificatesFile",
     TSettingsFileState::kRead,
     "username: alice\npassword: Qz8Vw3\ncafile: /etc/kestrune/ca.pem\n",
     {},
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress,
      "cafile: \"/etc/kestrune/ca.pem\"", kReady},
     true},
    {"Timeout",
     TSettingsFileState::kRead,
     "username: alice\npassword: Qz8Vw3\ntimeout: 5\n",
     {},
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress,
      "timeout: \"5\", so a connection and a reply may take 5 seconds each", kReady},
     true},
    {"TimeoutAboveAMinute",
     TSettingsFileState::kRead,
     "username: alice\npassword: Qz8Vw3\ntimeout: 86400\n",
     {},
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress,
      "timeout: \"86400\", so a connection and a reply may take 60 seconds each",
      "Warning: timeout is above 60 seconds, so 60 seconds count", kReady},
     true},
    {"TimeoutThatIsNoTime",
     TSettingsFileState::kRead,
     "username: alice\npassword: Qz8Vw3\ntimeout: 0.5\n",
     {},
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress, "timeout: \"0.5\"",
      "Warning: timeout is not a number of seconds above 0, so a connection may take 21 seconds "
      "and a reply 14.25 seconds, as without it",
      kReady},
     true},
    {"UnknownAndRepeatedKeys",
     TSettingsFileState::kRead,
     "sever: x\nusername: bob\nusername: alice\npassword: Qz8Vw3\nuseip#: 3\n"
     "checkevery: 300\ncheckip: http://192.0.2.1/\x1B",
     {},
     {kFound,
      "Line 1 sets nothing: \"sever\" is not a key (the keys are username, password, useip#, "
      "checkevery, checkip, server, passwordfrom, cafile, protocol, hostname, updatepath, "
      "timeout)",
      "Line 3: sets username again, so line 2 sets nothing", kBuiltInServer, kAlice, kPasswordSet,
      "useip#: \"3\", picks no local address, so 0.0.0.0 is sent", "checkevery: \"300\"",
      "checkip: \"http://192.0.2.1/?\"", kReady},
     true},
    {"Dyndns2Ready",
     TSettingsFileState::kRead,
     "username: alice\npassword: Qz8Vw3\nprotocol: dyndns2\n"
     "hostname: home.example.net, office.example.net\n",
     {},
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress, kDyndns2,
      "hostname: 2 host names: home.example.net, office.example.net", kUsualPath, kDefaultHttps,
      kReady},
     true},
    {"Dyndns2OwnPath",
     TSettingsFileState::kRead,
     "username: alice\npassword: Qz8Vw3\nprotocol: dyndns2\nhostname: h.example\n"
     "updatepath: /v3/update\n",
     {},
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress, kDyndns2,
      "hostname: 1 host name: h.example", "updatepath: \"/v3/update\"", kDefaultHttps, kReady},
     true},
    {"Dyndns2Problems",
     TSettingsFileState::kRead,
     "username: al:ice\npassword: Qz8Vw3\nprotocol: dyndns2\nhostname: ok.example,no_way\n",
     {},
     {kFound, kBuiltInServer, "username: \"al:ice\"", kPasswordSet, kFirstAddress, kDyndns2,
      "hostname: 1 host name: ok.example", kUsualPath, kDefaultHttps,
      "Problem: hostname: \"no_way\" is not a host name",
      "Problem: the user name contains \":\", which basic authentication cannot carry",
      kProtocolNotReady},
     false},
    {"UnknownProtocol",
     TSettingsFileState::kRead,
     "username: alice\npassword: Qz8Vw3\nprotocol: dyndns\n",
     {},
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress,
      "protocol: \"dyndns\" is none this client speaks: \"dyndns2\", or no protocol line for "
      "the service's own",
      kProtocolNotReady},
     false},
    {"HostNameWithoutProtocol",
     TSettingsFileState::kRead,
     "username: alice\npassword: Qz8Vw3\nhostname: h.example\n",
     {},
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress,
      "hostname and updatepath count only with \"protocol: dyndns2\"; without it the service's "
      "own protocol is used",
      kReady},
     true},
    {"PasswordAbsent",
     TSettingsFileState::kRead,
     "username: al\x7Fice\n",
     {},
     {kFound, kBuiltInServer, "username: \"al?ice\"", kNoPassword, kFirstAddress,
      "Not ready: no password"},
     false},
    {"MistakenNames",
     TSettingsFileState::kMissing,
     "",
     {"notes.txt", "morvath.ini.txt", "Morvath.ini", "morvath.ini "},
     {kNoFile,
      "Found \"morvath.ini.txt\" there: the settings file must be named exactly morvath.ini",
      "Found \"Morvath.ini\" there: the settings file must be named exactly morvath.ini",
      "Found \"morvath.ini \" there: the settings file must be named exactly morvath.ini",
      kBuiltInServer, kNoUser, kNoPassword, kFirstAddress,
      "Not ready: no user name and no password"},
     false},
    {"NoFile",
     TSettingsFileState::kMissing,
     "",
     {"notes.txt"},
     {kNoFile, kBuiltInServer, kNoUser, kNoPassword, kFirstAddress,
      "Not ready: no user name and no password"},
     false},
    {"NotAFile",
     TSettingsFileState::kNotAFile,
     "",
     {"morvath.ini"},
     {std::string("Settings file ") + kPath + " is not a file, so nothing is read from it",
      kBuiltInServer, kNoUser, kNoPassword, kFirstAddress,
      "Not ready: no user name and no password"},
     false},
};

// The plain TESTs below use the same suite name without this fixture. They do not collide, because
// the table's tests are registered under "Files/SettingsCheckTest"; a filter of
// "SettingsCheckTest.*" therefore runs only the plain ones.
class SettingsCheckTest : public testing::TestWithParam<Case> {};

// Runs once for each entry of kCases. Besides the report, it checks that no part of the password
// leaks, also where the password stands on a line that is not a proper password line, as in
// LinesWithoutColon.
TEST_P(SettingsCheckTest, ExplainsTheFileAndNeverShowsThePassword) {
  TSettingsCheckInput input;
  input.directory = kDirectory;
  input.path = kPath;
  input.file.state = GetParam().state;
  input.file.bytes = GetParam().bytes;
  input.directory_names = GetParam().directory_names;
  input.choose_address = [](const std::string& use_ip_index) {
    if (use_ip_index == "0") return FakeAddress(192, 0, 2, 7);
    if (use_ip_index == "1") return FakeAddress(192, 0, 2, 8);
    return TIPAddress{0};
  };

  const TSettingsCheck check = CheckSettings(input);
  EXPECT_EQ(check.lines, GetParam().expected);
  EXPECT_EQ(check.account_complete, GetParam().complete);
  // Copied into a std::string for size() and substr().
  const std::string password = kPassword;
  for (const std::string& line : check.lines) {
    // Looks for each run of three characters, not just the whole password, so a shortened or
    // partly masked password is caught too. For the six characters of kPassword, start runs from 0
    // to 3 and gives "Qz8", "z8V", "8Vw" and "Vw3". Adding 3 on the left avoids subtracting from
    // an unsigned size, which would wrap around for a password shorter than three characters.
    for (std::size_t start = 0; start + 3 <= password.size(); ++start) {
      EXPECT_EQ(line.find(password.substr(start, 3)), std::string::npos) << line;
    }
  }
}

// With dyndns2 the server has to be a scheme, host and port. The cases show that the scheme may be
// in any letter case and is reported in lower case, that a name without a scheme means HTTPS on
// port 443, and that a path after the host is a problem rather than being cut off.
TEST(SettingsCheckTest, TheServerOnTheCommandLineIsCheckedForDyndns2) {
  const struct {
    const char* server;
    const char* expected;
  } cases[] = {
      {"http://127.0.0.1:8245",
       "server: http://127.0.0.1:8245, without HTTPS: the password "
       "travels in clear"},
      {"HTTP://127.0.0.1:8245",
       "server: http://127.0.0.1:8245, without HTTPS: the password "
       "travels in clear"},
      {"members.example.net", "server: https://members.example.net:443"},
      {"Https://members.example.net", "server: https://members.example.net:443"},
      {"members.example.net/x",
       "Problem: the server \"members.example.net/x\" is not a host "
       "name or IPv4 address (scheme, host and port only)"},
  };
  // The server text in the trace tells which entry failed, since the entries share one test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    TSettingsCheckInput input;
    input.file.state = TSettingsFileState::kRead;
    // The text has no user name or password, so the report also says that the account is not
    // ready. That does not matter here, as only the server's line is looked for.
    input.file.bytes = "protocol: dyndns2\nhostname: h.example\n";
    input.choose_address = [](const std::string&) { return TIPAddress{0}; };
    // The file has no server line, so the argument is the only server named.
    input.server_argument = c.server;
    const std::vector<std::string> lines = CheckSettings(input).lines;
    // One line must match exactly, wherever it stands. The other lines are left to the tables, so
    // a new line elsewhere in the report does not break this test.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.expected), lines.end());
  }
}

// GoogleTest builds each test's name from Case::name, so the names must be unique and made of
// letters, digits and underscores only. A blank or a hyphen in a new entry stops the test program
// at registration.
INSTANTIATE_TEST_SUITE_P(Files, SettingsCheckTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The reason given in open_error has to appear in the report's first line, so that a user can tell
// a file without permission from a missing one.
TEST(SettingsCheckTest, CannotOpenSaysWhy) {
  TSettingsCheckInput input;
  input.directory = kDirectory;
  input.path = kPath;
  input.file.state = TSettingsFileState::kCannotOpen;
  input.file.open_error = "Permission denied";
  input.choose_address = [](const std::string&) { return TIPAddress{0}; };
  const TSettingsCheck check = CheckSettings(input);
  // Asserted rather than expected, because calling front() on an empty vector is undefined; the
  // test has to stop here if there are no lines.
  ASSERT_FALSE(check.lines.empty());
  EXPECT_EQ(check.lines.front(), std::string("Settings file ") + kPath +
                                     " cannot be opened (Permission denied), so nothing is read "
                                     "from it");
  // Nothing was read, so there is neither a user name nor a password to make the account complete.
  EXPECT_FALSE(check.account_complete);
}

#ifndef _WIN32
// The server a run would use and where the password comes from, with the
// password file, when there is one, in the directory the check runs in.
// Which files are their owner's only is judged by the mode bits here, by
// the access list on Windows.
struct SourceCase {
  // Becomes the test's name, under the same rules as Case::name.
  const char* name;
  std::string bytes;
  // None means that no server was named on the command line. When there is one, it wins over the
  // file's server line, as ArgumentWinsOverTheFile shows.
  std::optional<std::string> server_argument;
  // The mode of the file "pw", holding kPassword; none: no such file.
  std::optional<int> password_file_mode;
  // Empty when only the owner may read the settings file. Otherwise it is the reason, which the
  // warning repeats word for word. It describes the settings file, whereas password_file_mode is
  // about the file "pw".
  std::string others_may_read;
  std::vector<std::string> expected;
  // Stays true when others may read the settings file, which is only a warning, but is false when
  // the password file is refused, since there is then no password to use.
  bool complete;
};

// A second overload, found through the namespace of SourceCase, keeps failures down to the case's
// name here too.
void PrintTo(const SourceCase& test_case, std::ostream* out) { *out << test_case.name; }

// Joined before or after other lines in the table, so it has to end with a line end; without it,
// an appended "checkevery: 9" would become part of the password.
const std::string kAccount = "username: alice\npassword: Qz8Vw3\n";
// The name "pw" is relative, so it is found only while the scratch directory is the current one.
const std::string kFromFile = "passwordfrom: \"file pw\", so the password comes from the file pw";

// Mode 0600 gives access to the owner alone and the password is read. Mode 0644 adds the read bits
// of group and others, and the file is refused. A "server: " line with nothing after the blank
// counts as no server. The limit for checkevery is tried on both sides: 9 gives the warning and 10
// does not. A settings file open to others draws a warning only if it holds the password itself,
// so the case that uses passwordfrom expects none.
const SourceCase kSourceCases[] = {
    {"ServerFromTheFile",
     "server: members.example.net:8080\n" + kAccount,
     std::nullopt,
     std::nullopt,
     "",
     {kFound, "server: \"members.example.net:8080\", from the settings file's server line", kAlice,
      kPasswordSet, kFirstAddress, kReady},
     true},
    {"ArgumentWinsOverTheFile",
     "server: members.example.net:8080\n" + kAccount,
     "192.0.2.1",
     std::nullopt,
     "",
     {kFound, "server: \"192.0.2.1\", named on the command line", kAlice, kPasswordSet,
      kFirstAddress, kReady},
     true},
    {"EmptyServerLineLeavesTheBuiltInServer",
     "server: \n" + kAccount,
     std::nullopt,
     std::nullopt,
     "",
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress, kReady},
     true},
    {"PasswordFromAnOwnerOnlyFile",
     "username: alice\npasswordfrom: file pw\n",
     std::nullopt,
     0600,
     "",
     {kFound, kBuiltInServer, kAlice, kFromFile, "password: read, 6 characters", kFirstAddress,
      kReady},
     true},
    {"PasswordFileOthersMayRead",
     "username: alice\npasswordfrom: file pw\n",
     std::nullopt,
     0644,
     "",
     {kFound, kBuiltInServer, kAlice, kFromFile,
      "password: cannot be read: The password file pw is refused: others may read it (mode "
      "0644); make it readable by its owner only",
      kFirstAddress, "Not ready: no password"},
     false},
    {"PasswordLineUnusedBesidePasswordFrom",
     kAccount + "passwordfrom: file pw\n",
     std::nullopt,
     0600,
     "",
     {kFound, kBuiltInServer, kAlice, kFromFile,
      "password: the password line is not used while passwordfrom is set",
      "password: read, 6 characters", kFirstAddress, kReady},
     true},
    {"CheckEveryBelowTen",
     kAccount + "checkevery: 9\n",
     std::nullopt,
     std::nullopt,
     "",
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress, "checkevery: \"9\"",
      "Warning: checkevery is below 10 seconds, so checks come every 10 seconds", kReady},
     true},
    {"CheckEveryTenOrOff",
     kAccount + "checkevery: 10\n",
     std::nullopt,
     std::nullopt,
     "",
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress, "checkevery: \"10\"", kReady},
     true},
    {"OthersMayReadThePassword",
     kAccount,
     std::nullopt,
     std::nullopt,
     "others may read it (mode 0644)",
     {kFound, kBuiltInServer, kAlice, kPasswordSet, kFirstAddress,
      "Warning: the settings file holds the password and others may read it (mode 0644); make it "
      "readable by its owner only",
      kReady},
     true},
    {"OthersMayReadAFileWithoutPassword",
     "username: alice\npasswordfrom: file pw\n",
     std::nullopt,
     0600,
     "others may read it (mode 0644)",
     {kFound, kBuiltInServer, kAlice, kFromFile, "password: read, 6 characters", kFirstAddress,
      kReady},
     true},
};

class SettingsSourcesTest : public testing::TestWithParam<SourceCase> {};

// Unlike the first table's test, this one touches the disk, because the password file is opened
// and its mode examined for real.
TEST_P(SettingsSourcesTest, NamesTheServerAndThePasswordsSource) {
  const SourceCase& test_case = GetParam();
  // Has to exist before "pw" is written and until CheckSettings has returned, since both use the
  // relative name.
  const ScratchDirectory directory;
  if (test_case.password_file_mode) {
    // The line end is not part of the password: the file holds seven bytes and the report is
    // expected to say 6 characters.
    ScratchDirectory::Write("pw", std::string(kPassword) + "\n");
    // The mode is set explicitly after writing, because the mode of a newly created file depends
    // on the process's umask. A failure ends the test here, as the case would otherwise run with
    // the wrong mode.
    ASSERT_EQ(chmod("pw", static_cast<mode_t>(*test_case.password_file_mode)), 0);
  }
  TSettingsCheckInput input;
  input.directory = kDirectory;
  input.path = kPath;
  input.file.state = TSettingsFileState::kRead;
  input.file.bytes = test_case.bytes;
  input.file.others_may_read = test_case.others_may_read;
  input.server_argument = test_case.server_argument;
  // The index can be ignored, since no entry of this table has a useip# line.
  input.choose_address = [](const std::string&) { return FakeAddress(192, 0, 2, 7); };

  const TSettingsCheck check = CheckSettings(input);
  EXPECT_EQ(check.lines, test_case.expected);
  EXPECT_EQ(check.account_complete, test_case.complete);
  for (const std::string& line : check.lines) {
    // A shorter search than in the first table's test: only the first three characters are looked
    // for. It covers the password from the settings file as well as the one from "pw".
    EXPECT_EQ(line.find("Qz8"), std::string::npos) << line;
  }
}

// The prefix "Files" may be used twice because the suite names after it differ.
INSTANTIATE_TEST_SUITE_P(Files, SettingsSourcesTest, testing::ValuesIn(kSourceCases),
                         [](const testing::TestParamInfo<SourceCase>& info) {
                           return info.param.name;
                         });
#endif

}  // namespace
