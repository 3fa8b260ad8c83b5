/*
 * Tests how the record of the last confirmed update is turned into text, stored in a file, read
 * back and located on each system. The fixture tests use relative paths and work in the directory
 * that their ScratchDirectory member provides. Records go through WriteLastUpdate and
 * ReadLastUpdate, while hand-made texts are written as raw bytes, so that the reader is also
 * tested without the writer. Unusable input must come back as nullopt, and a failed write must
 * leave the directory tree and the earlier record as they were. Small scope classes put back the
 * environment variables and the umask, which belong to the whole process and would otherwise reach
 * later tests.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <stdlib.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/ScratchDirectory.h"
#include "update/state/LastUpdate.h"

// The record in a failure message.
void PrintTo(const TLastUpdate& record, std::ostream* out) {
  *out << testing::PrintToString(record.server) << ' ' << testing::PrintToString(record.user_name)
       << ' ' << testing::PrintToString(record.address) << ' ' << record.confirmed_at << ' '
       << testing::PrintToString(record.protocol) << ' '
       << testing::PrintToString(record.host_names);
}

namespace {

namespace fs = std::filesystem;

// The protocol and host names are left at their defaults, and the text expected for this record
// has no lines for them. It also serves as the earlier record that a failed write must not
// disturb.
const TLastUpdate kOld = {"update.kestrune.invalid", "alice", "192.0.2.7", 1700000000};

// Every file and folder under the current one, with the files' bytes.
std::map<std::string, std::string> Tree() {
  // Directory iteration has no fixed order. Keying by path makes two snapshots comparable with ==.
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(".")) {
    // Folders get an entry too, so a folder that a failed write created and left behind shows up
    // as a difference even when it is empty.
    std::string content = "(folder)";
    if (entry.is_regular_file()) {
      std::ostringstream bytes;
      // Binary mode keeps line ends untranslated on Windows. An empty file sets the fail bit of
      // the string stream, but str() still gives the empty content.
      bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
      content = bytes.str();
    }
    // The generic form uses forward slashes on both systems.
    tree[entry.path().generic_string()] = content;
  }
  return tree;
}

// Sets an environment variable, or removes it for a null value, until the
// end of the scope.
class ScopedVariable {
 public:
#ifdef _WIN32
  // The wide calls: the program reads %LOCALAPPDATA% through _wgetenv.
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    // The pointer leads into the environment itself, so the old value has to be copied before the
    // next call changes the variable.
    const wchar_t* const old = _wgetenv(name);
    if (old != nullptr) old_ = old;
    // For _wputenv_s an empty value removes the variable, so on Windows an empty value and a null
    // one have the same effect.
    _wputenv_s(name, value == nullptr ? L"" : value);
  }
  // A variable that was not set before is removed again, through the same empty value.
  ~ScopedVariable() { _wputenv_s(name_.c_str(), old_ ? old_->c_str() : L""); }

 private:
  std::wstring name_;
  // Holds no value when the variable was not set at construction.
  std::optional<std::wstring> old_;
#else
  // The name is copied, so the destructor does not depend on the caller's pointer still being
  // valid.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* const old = std::getenv(name);
    // This copy must come before Set: setenv and unsetenv may invalidate what getenv returned.
    if (old != nullptr) old_ = old;
    Set(name, value);
  }
  ~ScopedVariable() { Set(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  // Unlike the Windows branch, this one can set a variable to an empty value, which is different
  // from removing it. The path test at the end relies on that difference.
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      // The 1 makes setenv replace an existing value; with 0 it would keep the old one and still
      // report success.
      setenv(name, value, 1);
    }
  }

  std::string name_;
  // No value means that the variable was unset, an empty string that it was set but empty; the
  // destructor restores either state.
  std::optional<std::string> old_;
#endif
};

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class LastUpdateInDirectory : public testing::Test {
 protected:
  static void Write(const std::string& name, const std::string& bytes) {
    ScratchDirectory::Write(name, bytes);
  }

  ScratchDirectory directory_;
};

TEST_F(LastUpdateInDirectory, AwkwardValuesReadBackExactly) {
  std::string every_byte;
  // The counter is an int because an eight-bit one could never reach 256 and the loop would not
  // end. The string starts with a zero byte, so anything that treats the name as a C string would
  // lose all of it.
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  const struct {
    const char* name;
    TLastUpdate record;
  } cases[] = {
      {"Plain", kOld},
      {"ServerWithPort", {"192.0.2.1:8080", "bob", "198.51.100.20", 1}},
      {"Empty", {"", "", "", 0}},
      {"EveryByteInTheUserName", {"h", every_byte, "0.0.0.0", 2}},
      {"LineThatLooksLikeAField", {"h", "x\nserver: elsewhere\n", "a", 3}},
      {"BlanksAtTheEnds", {" h ", "  alice  ", " ", 4}},
      {"PercentAndEscapesAsText", {"%", "%41%%0A", "%2", 5}},
      {"EightBitAndUtf8", {"h\xF6st", "j\xC3\xB6rg\x7F\x80\xFF", "a", 6}},
      {"LatestTime", {"h", "u", "a", std::numeric_limits<std::int64_t>::max()}},
      {"EarliestTime", {"h", "u", "a", std::numeric_limits<std::int64_t>::min()}},
      {"Dyndns2WithHostNames",
       {"members.example.net", "bob", "198.51.100.20", 8, "dyndns2", "a.example.net,b.example"}},
  };
  // Each case replaces the one before it in the same file.
  const std::string path = "state/last-update";
  // The folder "state" does not exist before the first case, so that write also has to create it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed write ends the test here, since the reads below would otherwise compare against the
    // record of the case before.
    ASSERT_TRUE(WriteLastUpdate(path, c.record));
    EXPECT_EQ(ReadLastUpdate(path), c.record);
    // The same round trip without a file tells a fault in the text format from one in the file
    // handling.
    EXPECT_EQ(ParseLastUpdateText(LastUpdateText(c.record)), c.record);
  }
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator("state"), fs::directory_iterator()), 1);
}

// A file written before other protocols came still reads, and the service's
// own protocol still writes it byte for byte as it did.
TEST(LastUpdateTextTest, RecordsOfTheServicesOwnProtocolKeepTheirText) {
  // The text is spelled out instead of being built by LastUpdateText. A change made to writer and
  // reader alike would pass a round trip, but it fails here.
  const std::string text =
      "kestrune last-update 1\nserver: update.kestrune.invalid\nuser: alice\naddress: "
      "192.0.2.7\nconfirmed-at: 1700000000\n";
  EXPECT_EQ(LastUpdateText(kOld), text);
  EXPECT_EQ(ParseLastUpdateText(text), kOld);
  // With a protocol named, its two lines stand between the address and the time.
  const TLastUpdate dyndns2 = {"h", "u", "a", 7, "dyndns2", "x.example"};
  EXPECT_EQ(LastUpdateText(dyndns2),
            "kestrune last-update 1\nserver: h\nuser: u\naddress: a\nprotocol: dyndns2\n"
            "hostnames: x.example\nconfirmed-at: 7\n");
}

TEST_F(LastUpdateInDirectory, HandWrittenFilesOfOurFormatAreRead) {
  // Measures everything except the user name. The text comes to 67 bytes: 23 for the first line,
  // 10 for the server, 7 for the empty user, 11 for the address and 16 for the time.
  const std::string padding_free = LastUpdateText({"h", "", "a", 7});
  // An "x" is written without an escape and takes one byte, so this many of them bring the file to
  // exactly kLastUpdateFileLimit bytes, the largest size that is still read.
  const std::string at_limit(kLastUpdateFileLimit - padding_free.size(), 'x');
  // These texts differ from what the writer produces but mean the same. For example, "a%2fb%c3%b6"
  // decodes to "a/b" followed by the bytes C3 B6, and "007" reads as 7.
  const struct {
    const char* name;
    std::string text;
    TLastUpdate record;
  } cases[] = {
      {"FieldsInAnotherOrder",
       "kestrune last-update 1\nconfirmed-at: 7\naddress: a\nuser: u\nserver: h\n",
       {"h", "u", "a", 7}},
      {"LowerCaseEscapes",
       "kestrune last-update 1\nserver: h\nuser: a%2fb%c3%b6\naddress: a\nconfirmed-at: 7\n",
       {"h", "a/b\xC3\xB6", "a", 7}},
      {"LeadingZerosInTheTime",
       "kestrune last-update 1\nserver: h\nuser: u\naddress: a\nconfirmed-at: 007\n",
       {"h", "u", "a", 7}},
      {"AtTheSizeLimit", LastUpdateText({"h", at_limit, "a", 7}), {"h", at_limit, "a", 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("last-update", c.text);
    EXPECT_EQ(ReadLastUpdate("last-update"), c.record);
  }
}

TEST_F(LastUpdateInDirectory, DamagedFileRemembersNothing) {
  const std::string first = "kestrune last-update 1\n";
  const std::string server = "server: h\n";
  const std::string user = "user: u\n";
  const std::string address = "address: 192.0.2.7\n";
  const std::string time = "confirmed-at: 1700000000\n";
  // The complete file from which the cases below are made, mostly by dropping, repeating or
  // changing one part.
  const std::string valid = first + server + user + address + time;
  // Replaces the value of the time line alone, so that a refusal can only come from that value.
  const auto with_time = [&](const std::string& value) {
    return first + server + user + address + "confirmed-at: " + value + "\n";
  };
  const auto with_user = [&](const std::string& value) {
    return first + server + "user: " + value + "\n" + address + time;
  };
  const std::string padding_free = LastUpdateText({"h", "", "a", 7});
  // One byte more than the limit allows; the file is well formed in every other way.
  const std::string too_long(kLastUpdateFileLimit + 1 - padding_free.size(), 'x');
  // Some damage leaves text that looks plausible. CutInsideALine removes the line feed and seven
  // digits, so the file ends in "confirmed-at: 170", which would pass for a time if the missing
  // line feed were accepted. TimeBeyondRange is one more than the largest 64-bit signed number.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"Empty", ""},
      {"FirstLineOnly", first},
      {"CutBeforeTheLastLineFeed", valid.substr(0, valid.size() - 1)},
      {"CutInsideALine", valid.substr(0, valid.size() - 8)},
      {"CutAfterAWholeLine", first + server + user + address},
      {"LaterFormat", "kestrune last-update 2\n" + server + user + address + time},
      {"NoFirstLine", server + user + address + time},
      {"CrLfLines",
       "kestrune last-update 1\r\nserver: h\r\nuser: u\r\n"
       "address: 192.0.2.7\r\nconfirmed-at: 1700000000\r\n"},
      {"FieldMissing", first + server + user + time},
      {"FieldRepeated", first + server + user + user + address + time},
      {"UnknownKey", valid + "password: secret\n"},
      {"EmptyLine", valid + "\n"},
      {"KeyCaseDiffers", first + "Server: h\n" + user + address + time},
      {"NoBlankAfterTheColon", first + "server:h\n" + user + address + time},
      {"TimeEmpty", with_time("")},
      {"TimeWithPlus", with_time("+1700000000")},
      {"TimeWithBlank", with_time(" 1700000000")},
      {"TimeWithFraction", with_time("1700000000.5")},
      {"TimeInHex", with_time("0x10")},
      {"TimeBeyondRange", with_time("9223372036854775808")},
      {"TimeJustASign", with_time("-")},
      {"EscapeCutShort", with_user("a%4")},
      {"EscapeAtTheEnd", with_user("a%")},
      {"EscapeNotHex", with_user("a%G0")},
      {"PercentAlone", with_user("%%41")},
      {"RawBlank", with_user("al ice")},
      {"RawEightBitByte", with_user("j\xF6rg")},
      {"RawControlByte", with_user("a\tb")},
      {"TooLarge", LastUpdateText({"h", too_long, "a", 7})},
      // The protocol's lines come together, for a protocol that is named.
      {"HostNamesWithoutProtocol", valid + "hostnames: x.example\n"},
      {"ProtocolWithoutHostNames", valid + "protocol: dyndns2\n"},
      {"ProtocolEmpty", valid + "protocol: \nhostnames: x.example\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("last-update", c.text);
    EXPECT_EQ(ReadLastUpdate("last-update"), std::nullopt);
  }
  // The cases above fail for their own reason, not for one they share.
  Write("last-update", valid);
  // Reads the unchanged text from the same file name that the cases used.
  EXPECT_EQ(ReadLastUpdate("last-update"), TLastUpdate({"h", "u", "192.0.2.7", 1700000000}));
}

TEST_F(LastUpdateInDirectory, NoFileRemembersNothing) {
  fs::create_directory("folder");
  // Covers a missing file, a missing parent folder, a path that is a folder and an empty path. All
  // of them give nullopt, just as a damaged file does.
  for (const char* const path : {"missing", "missing/last-update", "folder", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadLastUpdate(path), std::nullopt);
  }
#ifndef _WIN32
  // Opening a FIFO for reading would wait for a writer; a guard ends the
  // test at once if it does.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // SIGALRM is not handled here, so its default action ends the whole process if the read is still
  // waiting after ten seconds.
  alarm(10);
  EXPECT_EQ(ReadLastUpdate("pipe"), std::nullopt);
  // Cancels the pending alarm, which would otherwise go off during a later test in the same
  // process.
  alarm(0);
#endif
}

TEST_F(LastUpdateInDirectory, FolderNamesAreUtf8) {
  // A user's folder name that Windows-1252 spells differently from UTF-8.
  const std::string path = "J\xC3\xB6rg/last-update";
  ASSERT_TRUE(WriteLastUpdate(path, kOld));
  // Looks for the folder under a name made independently of the path string. If writer and reader
  // shared a wrong conversion, the read below would succeed all the same.
  EXPECT_TRUE(fs::is_regular_file(fs::path(u8"J\u00F6rg") / "last-update"));
  EXPECT_EQ(ReadLastUpdate(path), kOld);
}

#ifndef _WIN32
// Restores the process's umask at the end of the scope.
class ScopedUmask {
 public:
  // umask sets the new mask and returns the previous one, so a single call both saves and replaces
  // it.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which equals none of the modes expected below.
mode_t ModeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(LastUpdateInDirectory, FileAndCreatedFoldersAreTheOwnersAlone) {
  // No umask to take away what the program should not have asked for.
  const ScopedUmask open_umask(0);
  fs::create_directory("existing");
  // With the umask at 0 the new folder may have got mode 0777, so the mode to be preserved is set
  // explicitly.
  chmod("existing", 0755);
  const std::string path = "existing/created/inner/last-update";
  ASSERT_TRUE(WriteLastUpdate(path, kOld));
  // A folder that was already there keeps its mode; the two that the write had to create get 0700.
  EXPECT_EQ(ModeOf("existing"), 0755u);
  EXPECT_EQ(ModeOf("existing/created"), 0700u);
  EXPECT_EQ(ModeOf("existing/created/inner"), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);

  // A record written over a file that others could read is the owner's alone.
  chmod(path.c_str(), 0644);
  ASSERT_TRUE(WriteLastUpdate(path, kOld));
  EXPECT_EQ(ModeOf(path), 0600u);
}

// WriteLastUpdate in a child process that, when it runs as root, gives up
// root's right to write anywhere first.
bool WriteWithoutRoot(const std::string& path, const TLastUpdate& record) {
  constexpr uid_t kNobody = 65534;
  // Giving up root cannot be undone, so it happens in a child and the test process keeps its
  // rights.
  const pid_t child = fork();
  if (child == 0) {
    // The group has to change first, because after setuid the process may no longer change it.
    // Exit code 2 keeps this failure apart from a failed write, which gives 1.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    // _exit skips the exit handlers and leaves alone the output buffers copied from the parent,
    // whose content would otherwise be printed twice.
    _exit(WriteLastUpdate(path, record) ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal also makes this function return false, which the caller expects of
  // a failed write. This check makes such a crash fail the test.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "could not give up root";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

TEST_F(LastUpdateInDirectory, FailedWriteLeavesEverythingAsItWas) {
  const struct {
    const char* name;
    std::string path;
    TLastUpdate record;
    // Asks for the write permission of "state" to be taken away while the case runs.
    bool locked_folder;
  } cases[] = {
      // Fails once the temporary file is written: the rename or move finds
      // a folder in the way.
      {"NameTakenByAFolder", "state/taken", {"h", "u", "a", 1}, false},
      {"FolderNameTakenByAFile", "state/last-update/last-update", {"h", "u", "a", 1}, false},
      {"RecordTooLong",
       "state/last-update",
       {"h", std::string(kLastUpdateFileLimit, 'x'), "a", 1},
       false},
#ifndef _WIN32
      // Windows lets anyone who may write files into a read-only folder.
      {"FolderNotWritable", "state/last-update", {"h", "u", "a", 1}, true},
#endif
  };
  // This write has to come first: it creates "state", the parent that the next line needs.
  ASSERT_TRUE(WriteLastUpdate("state/last-update", kOld));
  fs::create_directory("state/taken");
  Write("state/taken/kept", "kept");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case and before any permission changes. The snapshot holds names and
    // bytes but no modes.
    const auto before = Tree();
#ifdef _WIN32
    EXPECT_FALSE(WriteLastUpdate(c.path, c.record));
#else
    if (c.locked_folder) {
      fs::permissions("state",
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      // Root may write whatever the permission bits say, so a direct call would succeed when the
      // tests run as root.
      EXPECT_FALSE(WriteWithoutRoot(c.path, c.record));
      // Adding and removing entries in "state" needs this permission again once the case is over.
      fs::permissions("state", fs::perms::owner_write, fs::perm_options::add);
    } else {
      EXPECT_FALSE(WriteLastUpdate(c.path, c.record));
    }
#endif
    // Catches a temporary file left behind as well as changed bytes in files that were there
    // before.
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(ReadLastUpdate("state/last-update"), kOld);
  }
}

TEST(LastUpdatePathTest, FollowsTheSystemsRules) {
#ifdef _WIN32
  // A null value stands for an unset variable, which gives an empty path. A backslash at the end
  // of the folder must not be doubled in the result.
  const struct {
    const char* name;
    const wchar_t* local_app_data;
    std::string expected;
  } cases[] = {
      {"LocalAppData", L"C:\\Users\\alice\\AppData\\Local",
       "C:\\Users\\alice\\AppData\\Local\\Kestrune\\last-update"},
      {"TrailingBackslash", L"D:\\Local\\", "D:\\Local\\Kestrune\\last-update"},
      {"NonAsciiAsUtf8", L"C:\\Users\\J\u00F6rg\u0141\\AppData\\Local",
       "C:\\Users\\J\xC3\xB6rg\xC5\x81\\AppData\\Local\\Kestrune\\last-update"},
      {"Unset", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives until the end of the loop body, so each case starts from the original environment.
    const ScopedVariable local_app_data(L"LOCALAPPDATA", c.local_app_data);
    EXPECT_EQ(LastUpdatePath(), c.expected);
  }
#else
  // XDG_STATE_HOME counts only when it is an absolute path; unset, empty or relative, it gives way
  // to .local/state under HOME. If HOME is missing or relative as well, the result is empty.
  const struct {
    const char* name;
    const char* state_home;
    const char* home;
    std::string expected;
  } cases[] = {
      {"StateHome", "/var/lib/alice", "/home/alice", "/var/lib/alice/kestrune/last-update"},
      {"StateHomeWithSlash", "/var/lib/alice/", "/home/alice",
       "/var/lib/alice/kestrune/last-update"},
      {"StateHomeUnset", nullptr, "/home/alice", "/home/alice/.local/state/kestrune/last-update"},
      {"StateHomeEmpty", "", "/home/alice", "/home/alice/.local/state/kestrune/last-update"},
      {"StateHomeRelative", "state", "/home/alice",
       "/home/alice/.local/state/kestrune/last-update"},
      {"NoHome", nullptr, nullptr, ""},
      {"RelativeHome", nullptr, "alice", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedVariable state_home("XDG_STATE_HOME", c.state_home);
    // Both variables are set or removed in each case, so the values of the user running the tests
    // have no influence.
    const ScopedVariable home("HOME", c.home);
    EXPECT_EQ(LastUpdatePath(), c.expected);
  }
#endif
}

}  // namespace
