// The settings file when another Windows program holds it: it cannot be
// opened, or it opens but cannot be read.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/ScratchDirectory.h"
#include "update/settings/SettingsFile.h"

namespace {

// Wine keeps byte-range locks advisory: reads through another handle still
// succeed there.
bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class SettingsFileWindowsTest : public testing::Test {
 protected:
  static void Write(const std::string& text) { ScratchDirectory::Write(kSettingsFileName, text); }

  ScratchDirectory directory_;
};

// Another program holding the file open exclusively: it cannot be opened.
TEST_F(SettingsFileWindowsTest, FileHeldExclusivelyChangesNothing) {
  Write("username: alice\r\n");
  const HANDLE holder = CreateFileA(kSettingsFileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  TClientSettings settings;
  settings.UserName = "kept";
  EXPECT_NO_THROW(LoadSettings(settings));
  EXPECT_EQ(settings.UserName, "kept");
  CloseHandle(holder);
}

// Another program locking the bytes: the file opens but cannot be read.
TEST_F(SettingsFileWindowsTest, LockedBytesStopTheRunWithAClearMessage) {
  if (RunningUnderWine()) GTEST_SKIP() << "wine does not enforce byte-range locks";
  Write("username: alice\r\n");
  const HANDLE holder = CreateFileA(kSettingsFileName, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED whole_file{};
  ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                         MAXDWORD, &whole_file));
  TClientSettings settings;
  try {
    LoadSettings(settings);
    ADD_FAILURE() << "no error";
  } catch (const SettingsReadError& error) {
    EXPECT_STREQ(error.what(), "Cannot read the settings file \"morvath.ini\": Permission denied");
  }
  UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &whole_file);
  CloseHandle(holder);
}

}  // namespace
