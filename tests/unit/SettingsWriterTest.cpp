/*
 * Runs table rows of settings text through ApplySettingChanges, compares the result byte for byte,
 * then hands it to ReadSettingsText, so that writer and reader are held to the same rules.
 * Applying the same changes again must leave the text as it is. The remaining tests cover the
 * values a line cannot carry and the file on disk, where WriteSettingsAt creates and replaces it
 * and ReadSettingsAt tells a missing file from an unreadable one.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ScratchDirectory.h"
#include "update/settings/SettingsFile.h"
#include "update/settings/SettingsPlace.h"
#include "update/settings/SettingsWriter.h"

namespace {

using Changes = std::vector<TSettingChange>;

// A change without a value removes its key. The name becomes part of the test's name, so it must
// be unique and hold only letters and digits.
struct Case {
  const char* name;
  std::string before;
  Changes changes;
  std::string after;
};

const std::string kCommentedCrLf =
    "# my account\r\nusername: alice\r\n; old: value\r\npassword: secret\r\nfuture-key: 1\r\n";
const std::string kEveryKeyLf =
    "username: alice\npassword: secret\nuseip#: 1\ncheckevery: 600\ncheckip: router\n";

// A \x escape takes in every hex digit that follows it, so a letter from a to f right after such a
// byte needs the literal split in two. The row with \x1A shows that new lines go before that byte.
// When a key repeats, its last line counts: a and b changed to c give a and c.
const Case kCases[] = {
    {"NoChangeKeepsEveryByte", kCommentedCrLf, {}, kCommentedCrLf},
    {"SameValuesKeepEveryByte",
     kEveryKeyLf,
     {{"username", "alice"},
      {"password", "secret"},
      {"useip#", "1"},
      {"checkevery", "600"},
      {"checkip", "router"}},
     kEveryKeyLf},
    {"ChangedValueKeepsCommentsUnknownKeysAndCrLf",
     kCommentedCrLf,
     {{"password", "n3w pass"}},
     "# my account\r\nusername: alice\r\n; old: value\r\npassword: n3w pass\r\nfuture-key: 1\r\n"},
    {"EveryKeyChangedInPlace",
     kEveryKeyLf,
     {{"username", "bob"},
      {"password", "pw"},
      {"useip#", "0"},
      {"checkevery", "60"},
      {"checkip", "http://a.example/ http://b.example/"}},
     "username: bob\npassword: pw\nuseip#: 0\ncheckevery: 60\n"
     "checkip: http://a.example/ http://b.example/\n"},
    {"MissingKeysAppendedWithTheFilesLineEnd",
     "# only a comment\r\n",
     {{"username", "alice"}, {"useip#", "2"}},
     "# only a comment\r\nusername: alice\r\nuseip#: 2\r\n"},
    {"EmptyFileGetsTheNewLineEnd", "", {{"username", "alice"}}, "username: alice\n"},
    {"LastLineWithoutLineEndGetsOneBeforeNewLines",
     "username: alice",
     {{"password", "pw"}},
     "username: alice\npassword: pw\n"},
    {"ChangedLastLineKeepsHavingNoLineEnd",
     "username: alice\npassword: old",
     {{"password", "new"}},
     "username: alice\npassword: new"},
    {"OnlyTheLastOfRepeatedKeysChanges",
     "username: a\nusername: b\n",
     {{"username", "c"}},
     "username: a\nusername: c\n"},
    {"LeavingAKeyOutDropsEveryLineOfIt",
     "checkevery: 60\nusername: a\r\ncheckevery: 120\n",
     {{"checkevery", std::nullopt}},
     "username: a\r\n"},
    {"LeavingOutAnAbsentKeyChangesNothing",
     "username: a\n",
     {{"checkip", std::nullopt}},
     "username: a\n"},
    {"TabSeparatorKept", "username:\talice\n", {{"username", "bob"}}, "username:\tbob\n"},
    {"MissingSeparatorBecomesABlank",
     "username:xalice\n",
     {{"username", "bob"}},
     "username: bob\n"},
    {"ColonWithNothingAfterIt", "password:\n", {{"password", "pw"}}, "password: pw\n"},
    {"LeadingAndTrailingBlanksWrittenAsTyped", "", {{"password", "  pw  "}}, "password:   pw  \n"},
    {"ByteOrderMarkLineIsNotTheKeyItHides",
     "\xEF\xBB\xBFusername: alice\n",
     {{"username", "bob"}},
     "\xEF\xBB\xBFusername: alice\nusername: bob\n"},
    {"ByteOrderMarkKeptWhenOtherKeysChange",
     "\xEF\xBB\xBF# settings\r\nusername: alice\r\n",
     {{"username", "bob"}},
     "\xEF\xBB\xBF# settings\r\nusername: bob\r\n"},
    {"CrOnlyLinesKept", "# c\rusername: a\r", {{"useip#", "3"}}, "# c\rusername: a\ruseip#: 3\r"},
    {"CapitalKeyIsNotOurs",
     "Username: alice\n",
     {{"username", "bob"}},
     "Username: alice\nusername: bob\n"},
    {"EverythingAfterCtrlZKept",
     "username: a\n\x1Apassword: hidden\n",
     {{"password", "pw"}},
     "username: a\npassword: pw\n\x1Apassword: hidden\n"},
    {"ProtocolAppendedAndHostNamesChangedInPlace",
     "username: a\nhostname: old.example\n",
     {{"protocol", "dyndns2"}, {"hostname", "a.example, b.example"}},
     "username: a\nhostname: a.example, b.example\nprotocol: dyndns2\n"},
    {"ProtocolLineDroppedHostNamesKept",
     "protocol: dyndns2\r\nhostname: a.example\r\nusername: a\r\n",
     {{"protocol", std::nullopt}},
     "hostname: a.example\r\nusername: a\r\n"},
    {"EightBitBytesKept",
     "# K\xF6ln\nusername: j\xF6rg\n",
     {{"username", "J\xD6RG"}},
     "# K\xF6ln\nusername: J\xD6RG\n"},
};

class SettingsWriterTest : public testing::TestWithParam<Case> {};

TEST_P(SettingsWriterTest, WritesWhatTheReaderReadsBack) {
  const Case& c = GetParam();
  // The "\n" is for text without a line end of its own, such as the empty file; a CRLF file gets
  // CRLF. The second call below passes "\r\n", so a line wrongly appended there would show.
  const std::string after = ApplySettingChanges(c.before, c.changes, "\n");
  EXPECT_EQ(after, c.after);

  // The reader finds each new value.
  for (const TSettingChange& change : c.changes) {
    SCOPED_TRACE(change.key);
    // A fresh object for each change keeps a value read earlier from passing for this one.
    TClientSettings only_this;
    ReadSettingsText(after, only_this);
    // Stays null for a key not listed below, and the assertion then stops the test, so a row with
    // a new key needs its field added here.
    const std::string* read = nullptr;
    if (change.key == "username") read = &only_this.UserName;
    if (change.key == "password") read = &only_this.Password;
    if (change.key == "useip#") read = &only_this.UseIPIndex;
    if (change.key == "checkevery") read = &only_this.CheckEvery;
    if (change.key == "checkip") read = &only_this.CheckIP;
    if (change.key == "protocol") read = &only_this.Protocol;
    if (change.key == "hostname") read = &only_this.HostName;
    ASSERT_NE(read, nullptr);
    // A removed key must read as empty, except useip#, which must read as "0".
    EXPECT_EQ(*read, change.value.value_or(change.key == "useip#" ? "0" : ""));
  }

  // Saving again with the same values changes nothing.
  EXPECT_EQ(ApplySettingChanges(after, c.changes, "\r\n"), after);
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsWriterTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsWriterTest, ValuesTheFileCannotCarryAreRefused) {
  const struct {
    std::string value;
    bool refused;
  } cases[] = {
      {"plain", false},   {"  blanks kept  ", false},
      {"a:b#c;d", false}, {"\xE9t\xE9", false},
      {"a\nb", true},     {"a\rb", true},
      {"end\r\n", true},  {"ctrl\x1Az", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // An empty problem text means the value can be written. A line end is refused because it would
    // cut the value's line in two: "a\nb" would leave b on a line of its own.
    EXPECT_EQ(!UnwritableValueProblem(c.value).empty(), c.refused);
  }
}

TEST(SettingsWriterTest, SavedFileReplacesTheOldOneForItsOwnerOnly) {
  ScratchDirectory scratch;
  // Nothing in the test creates the folder "new", so the first write has to make it along with the
  // file.
  const std::string path = (std::filesystem::current_path() / "new" / kSettingsFileName).string();
  EXPECT_FALSE(ReadSettingsAt(path).exists);

  ASSERT_TRUE(WriteSettingsAt(path, "username: a\n"));
  ASSERT_TRUE(WriteSettingsAt(path, "username: b\n"));
  const TSettingsAtPath read = ReadSettingsAt(path);
  EXPECT_TRUE(read.exists);
  EXPECT_EQ(read.bytes, "username: b\n");
  // Nothing of the temporary files is left beside it.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                    std::filesystem::directory_iterator()),
      1);
#ifndef _WIN32
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask drops the file type bits. 0600 is read and write for the owner; the folder's 0700
  // adds the search right needed to reach files in it.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(std::filesystem::path(path).parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
#endif
}

TEST(SettingsWriterTest, WhatCannotBeReadIsThereButHasNoBytes) {
  ScratchDirectory scratch;
  // A folder under the file's name cannot be read as a file even by root, whom permission bits
  // alone would not stop.
  std::filesystem::create_directory(kSettingsFileName);
  const TSettingsAtPath read = ReadSettingsAt(kSettingsFileName);
  EXPECT_TRUE(read.exists);
  // An optional is false only when it holds nothing, so an empty string here would fail the test.
  EXPECT_FALSE(read.bytes);
}

}  // namespace
