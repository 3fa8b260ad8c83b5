/*
 * The tests check how settings text becomes the user name, password and address index of a
 * TClientSettings. They go in from three sides: ReadSettingsText with a whole text,
 * TSettingsReader with the text cut in two, and LoadSettings with a real file in a scratch
 * directory. The caller's settings are filled in place, so a field without a line in the text
 * keeps what it held. The file tests also separate what LoadSettings passes over in silence (a
 * missing file, a directory, a pipe or a device) from a failing read, which throws
 * SettingsReadError.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "tests/support/ScratchDirectory.h"
#include "update/settings/SettingsFile.h"

namespace {

// The three values compared here; what other keys may set is not looked at.
struct Fields {
  std::string user;
  std::string password;
  std::string use_ip;
};

// Starts from fresh settings, so a field that the text does not set shows its default: empty for
// user name and password, "0" for the address index.
Fields ReadText(const std::string& text) {
  TClientSettings settings;
  ReadSettingsText(text, settings);
  return {settings.UserName, settings.Password, settings.UseIPIndex};
}

struct Case {
  const char* name;
  std::string text;
  Fields expected;
};

// A key is everything before the first colon, so "username=:xalice" has the unknown key
// "username=". One character after the colon is dropped unseen, blank or not: "username:alice"
// gives "lice" and "username:  alice  " gives " alice  ". When adding bytes as \x escapes, note
// that C++ takes in all hex digits that follow: "\x1A" before "password" is fine, but before a
// letter from a to f the literal has to be split.
const Case kCases[] = {
    {"Empty", "", {"", "", "0"}},
    {"CrLfLines", "username: alice\r\npassword: secret\r\nuseip#: 1\r\n", {"alice", "secret", "1"}},
    {"CrLines", "username: alice\rpassword: secret\r", {"alice", "secret", "0"}},
    {"LfLines", "username: alice\npassword: secret\nuseip#: 2\n", {"alice", "secret", "2"}},
    {"LastLineWithoutLineEnd", "username: alice\r\npassword: secret", {"alice", "secret", "0"}},
    {"NoSeparatorLosesFirstCharacter", "username:alice", {"lice", "", "0"}},
    {"KeyIsEverythingBeforeTheColon", "username=:xalice", {"", "", "0"}},
    {"TabSeparator", "username:\talice", {"alice", "", "0"}},
    {"NothingTrimmed", "username:  alice  ", {" alice  ", "", "0"}},
    {"CapitalKeyIgnored", "Username: alice", {"", "", "0"}},
    {"BlankBeforeKeyIgnored", " username: alice", {"", "", "0"}},
    {"ByteOrderMarkSpoilsFirstKey", "\xEF\xBB\xBFusername: alice\npassword: p", {"", "p", "0"}},
    {"LastOfRepeatedKeysWins", "username: a\nusername: b\n", {"b", "", "0"}},
    {"LineWithoutColonIgnored", "username alice\n", {"", "", "0"}},
    {"ValueKeepsLaterColons", "password: a:b:c", {"", "a:b:c", "0"}},
    {"EmptyValue", "username:\npassword: \n", {"", "", "0"}},
    {"CtrlZEndsTheFileAndItsLastLine", "username: alice\x1Apassword: secret\n", {"alice", "", "0"}},
    {"LfCrIsTwoLineEnds", "username: a\n\rpassword: b", {"a", "b", "0"}},
    {"KeyLongerThanAnyKnown", "usernames: alice\n", {"", "", "0"}},
    {"EightBitBytesKept", "username: j\xF6rg\n", {"j\xF6rg", "", "0"}},
    {"UnknownKeysIgnored", "server: x\nusername: a\n", {"a", "", "0"}},
};

class SettingsTextTest : public testing::TestWithParam<Case> {};

// The fields are compared one by one, so a failure tells which of them is wrong.
TEST_P(SettingsTextTest, ReadsTheThreeFields) {
  const Fields fields = ReadText(GetParam().text);
  EXPECT_EQ(fields.user, GetParam().expected.user);
  EXPECT_EQ(fields.password, GetParam().expected.password);
  EXPECT_EQ(fields.use_ip, GetParam().expected.use_ip);
}

INSTANTIATE_TEST_SUITE_P(Texts, SettingsTextTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Cuts the text at each position, both ends included, where one piece is empty. The cuts thus fall
// inside keys and values, right after a colon and between CR and LF, and the result must be the
// same each time.
TEST(SettingsFileTest, BytesMayArriveInAnyPieces) {
  const std::string text = "username: alice\r\npassword: s3cret\r\nuseip#: 3";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    TClientSettings settings;
    TSettingsReader reader(settings);
    reader.Feed(std::string_view(text).substr(0, cut));
    reader.Feed(std::string_view(text).substr(cut));
    // The last line has no line end, so the reader learns only here that "useip#: 3" is complete.
    reader.Finish();
    EXPECT_EQ(settings.UserName, "alice");
    EXPECT_EQ(settings.Password, "s3cret");
    EXPECT_EQ(settings.UseIPIndex, "3");
  }
}

// GoogleTest builds a new fixture for each test, so no settings file is left over from the test
// before.
class SettingsFileInDirectory : public testing::Test {
 protected:
  static void Write(const std::string& text) { ScratchDirectory::Write(kSettingsFileName, text); }

  ScratchDirectory directory_;
};

TEST_F(SettingsFileInDirectory, MissingFileChangesNothing) {
  TClientSettings settings;
  // A value that is not the default shows that the load left the field alone instead of resetting
  // it.
  settings.UserName = "kept";
  LoadSettings(settings);
  EXPECT_EQ(settings.UserName, "kept");
  EXPECT_EQ(settings.UseIPIndex, "0");
}

// A directory can stand under the file's name. It has to be treated like a missing file and must
// not end in the read error tested further down.
TEST_F(SettingsFileInDirectory, DirectoryCountsAsUnopenable) {
  std::filesystem::create_directory(kSettingsFileName);
  TClientSettings settings;
  settings.Password = "kept";
  EXPECT_NO_THROW(LoadSettings(settings));
  EXPECT_EQ(settings.Password, "kept");
}

#ifndef _WIN32
// Reading any of these could wait for ever or never end: a guard ends the
// test at once instead of at the suite's time-out.
TEST_F(SettingsFileInDirectory, PipeOrDeviceCountsAsUnopenable) {
  enum class Kind { kDevice, kPipe, kPipeWithWriter };
  struct Case {
    const char* name;
    Kind kind;
  } const cases[] = {
      // Endless zeros.
      {"Device", Kind::kDevice},
      // Opening for reading would wait for a writer.
      {"PipeWithoutWriter", Kind::kPipe},
      // Opening would succeed; reading would take the writer's bytes, then wait.
      {"PipeWithWriter", Kind::kPipeWithWriter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays -1 in the cases without a writer, so that there is nothing to close at the end.
    int writer = -1;
    if (c.kind == Kind::kDevice) {
      std::filesystem::create_symlink("/dev/zero", kSettingsFileName);
    } else {
      ASSERT_EQ(mkfifo(kSettingsFileName, 0600), 0);
    }
    if (c.kind == Kind::kPipeWithWriter) {
      // Opened for reading and writing because opening a pipe for writing only, without waiting,
      // fails while nobody reads it. Held open during the load, it also keeps a reader from seeing
      // an end of file.
      writer = open(kSettingsFileName, O_RDWR | O_NONBLOCK);
      ASSERT_GE(writer, 0);
      const std::string text = "username: piped\n";
      ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    TClientSettings settings;
    settings.UserName = "kept";
    // If the load hangs, the alarm signal's default action ends the whole test program after ten
    // seconds; alarm(0) cancels it once the load is back.
    alarm(10);
    EXPECT_NO_THROW(LoadSettings(settings));
    alarm(0);
    // "piped" here would mean that the pipe's bytes had been read.
    EXPECT_EQ(settings.UserName, "kept");
    if (writer >= 0) close(writer);
    // The next case creates its own entry under the same name, which fails if one exists. For the
    // device this removes the link, not its target.
    std::filesystem::remove(kSettingsFileName);
  }
}
#endif

// The same settings object goes through both loads, which is what lets the password outlive its
// line.
TEST_F(SettingsFileInDirectory, ValuesCarryOverWhenALineGoes) {
  TClientSettings settings;
  Write("username: alice\npassword: first\n");
  LoadSettings(settings);
  Write("username: bob\n");
  LoadSettings(settings);
  EXPECT_EQ(settings.UserName, "bob");
  EXPECT_EQ(settings.Password, "first");
}

// The texts reach across a block of 4096 bytes. In LineEndAcrossReads, "note: " and 4089 letters
// make 4095 bytes, so the CR is the block's last byte and the LF the first of the next.
// LongUnknownLine has a line of 5006 bytes, longer than the block, and the line after it must
// still be found.
TEST_F(SettingsFileInDirectory, FileIsReadAsBytesAcrossReads) {
  const std::string padding(5000, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::string user;
    std::string use_ip;
  } const cases[] = {
      {"CrLfUntranslated", "username: alice\r\nuseip#: 1\r\n", "alice", "1"},
      {"CtrlZEndsTheFile", "username: alice\x1Auseip#: 2\r\n", "alice", "0"},
      {"LineEndAcrossReads", "note: " + padding.substr(0, 4096 - 7) + "\r\nusername: far\r\n",
       "far", "0"},
      {"LongUnknownLine", "note: " + padding + "\r\nuseip#: 7", "", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.text);
    TClientSettings settings;
    LoadSettings(settings);
    EXPECT_EQ(settings.UserName, c.user);
    EXPECT_EQ(settings.UseIPIndex, c.use_ip);
  }
}

// Opening works here and reading fails, unlike in the tests above, so the error has to reach the
// caller.
TEST_F(SettingsFileInDirectory, ReadErrorEscapesWithAClearMessage) {
  // Reading this file gives an input/output error, as a failing disk would.
  std::error_code error;
  std::filesystem::create_symlink("/proc/self/mem", kSettingsFileName, error);
  if (error) GTEST_SKIP() << "no /proc/self/mem to link to here: " << error.message();
  TClientSettings settings;
  // Caught by hand instead of with EXPECT_THROW, because the message is checked as well.
  try {
    LoadSettings(settings);
    FAIL() << "no error";
  } catch (const SettingsReadError& error) {
    EXPECT_STREQ(error.what(), "Cannot read the settings file \"morvath.ini\": Input/output error");
  }
}

}  // namespace
