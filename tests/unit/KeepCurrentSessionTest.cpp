// The keep-current session as the command drives it: what it says at start
// and after a quiet day, what it tells when the memory file cannot be
// written, and that it decides from the memory file as it stands when it
// checks, with a clock the test turns and the socket layer's scripted peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "net/SockFunc.h"
#include "tests/support/FakeSockets.h"
#include "tests/support/ScratchDirectory.h"
#include "update/keepcurrent/KeepCurrentSession.h"
#include "update/settings/SettingsFile.h"
#include "update/state/LastUpdate.h"

namespace {

constexpr char kServer[] = "members.example.net";
constexpr char kMemory[] = "state/last-update";

class CapturingLog : public LogSink {
 public:
  void AddLine(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

class KeepCurrentSessionTest : public testing::Test {
 protected:
  KeepCurrentSessionTest() {
    ScratchDirectory::Write(kSettingsFileName,
                            "username: alice\r\npassword: p\r\ncheckevery: 60\r\n");
    StartSockets();
    Script(7);
  }

  // The machine's address; the server confirms every update.
  FakeSockets& Script(int address_last_byte) {
    FakeSockets& fake = ResetFakeSockets();
    fake.own_addresses = {FakeAddress(198, 51, 100, address_last_byte)};
    fake.hosts[kServer] = {FakeAddress(192, 0, 2, 80)};
    fake.receives = {{"HTTP/1.0 200 OK\r\n\r\n<TITLE>1015</TITLE>\r\n"}};
    return fake;
  }

  void Pass(TMillis time) {
    now_.steady += time;
    now_.wall += time;
  }

  TSessionStep Check(TKeepCurrentSession& session) { return session.Check(client_, kServer, log_); }

  ScratchDirectory directory_;
  TNow now_{TSteadyTime(std::chrono::hours(1000)), TWallTime(std::chrono::hours(500'000))};
  TKeepCurrentSession::TClock clock_ = [this] { return now_; };
  TUpdateClient client_;
  CapturingLog log_;
};

TEST_F(KeepCurrentSessionTest, TheCommandSaysWhatItKeepsOnceAndThenOnlyADayWithoutNews) {
  TKeepCurrentSession session(kMemory, 300, clock_);
  session.TellProgress(false);
  Check(session);
  ASSERT_FALSE(log_.lines.empty());
  EXPECT_EQ(log_.lines.front(),
            "\xFE Keeping the local address useip# 0 current for alice at members.example.net, "
            "checking every 60 s; nothing confirmed yet.");
  EXPECT_EQ(log_.lines.back(), "\xFE Done.");

  // A day of checks that find the address confirmed: one line at its end.
  log_.lines.clear();
  for (int check = 0; check < 24 * 60; ++check) {
    Pass(std::chrono::minutes(1));
    Check(session);
  }
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].rfind("\xFE A day without news: 198.51.100.7 confirmed since ", 0), 0u)
      << log_.lines[0];
}

TEST_F(KeepCurrentSessionTest, EveryCheckIsToldWhenAsked) {
  TKeepCurrentSession session(kMemory, 300, clock_);
  session.TellProgress(true);
  Check(session);
  Pass(std::chrono::minutes(1));
  Check(session);
  EXPECT_EQ(log_.lines.back(), "\xFE Check: 198.51.100.7 is confirmed, nothing to send.");
  ScratchDirectory::Write(kSettingsFileName,
                          "username: alice\r\npassword: p\r\ncheckevery: 60\r\nuseip#: 3\r\n");
  Pass(std::chrono::minutes(1));
  const TSessionStep step = Check(session);
  EXPECT_TRUE(step.found_no_address);
  EXPECT_EQ(log_.lines.back(), "\xFE Check: no usable address, nothing sent.");
}

// The record another program wrote between two checks is the one this
// session decides from.
TEST_F(KeepCurrentSessionTest, AChecksDecisionReadsTheMemoryFileAfresh) {
  TKeepCurrentSession session(kMemory, 300, clock_);
  Check(session);
  FakeSockets& fake = Script(8);
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now_.wall.time_since_epoch()).count();
  ASSERT_TRUE(WriteLastUpdate(kMemory, {kServer, "alice", "198.51.100.8", seconds}));
  Pass(std::chrono::minutes(1));
  const TSessionStep step = Check(session);
  EXPECT_EQ(step.decision, TCheckDecision::kAlreadyConfirmed);
  EXPECT_TRUE(fake.connects.empty());
  // The lock file stays beside the memory file for the next taker.
  EXPECT_TRUE(std::filesystem::exists(std::string(kMemory) + ".lock"));
}

TEST_F(KeepCurrentSessionTest, AMemoryFileThatCannotBeWrittenIsToldOnceUntilItCanAgain) {
  std::filesystem::create_directories(kMemory);
  TKeepCurrentSession session(kMemory, 300, clock_);
  const int addresses[] = {7, 8, 9};
  std::vector<std::string> told;
  for (const int address : addresses) {
    Script(address);
    Pass(std::chrono::minutes(1));
    const TSessionStep step = Check(session);
    ASSERT_TRUE(step.outcome);
    if (step.memory_failure) told.push_back(*step.memory_failure);
  }
  // The reason is the system's own words, which differ between systems.
  ASSERT_EQ(told.size(), 1u);
  const std::string said = "Cannot remember the confirmed update in state/last-update: ";
  EXPECT_EQ(told[0].rfind(said, 0), 0u) << told[0];
  EXPECT_GT(told[0].size(), said.size());

  // Once a write succeeds, the next failure is told again.
  std::filesystem::remove(kMemory);
  Script(10);
  Pass(std::chrono::minutes(1));
  EXPECT_FALSE(Check(session).memory_failure);
  std::filesystem::remove(kMemory);
  std::filesystem::create_directories(kMemory);
  Script(11);
  Pass(std::chrono::minutes(1));
  EXPECT_TRUE(Check(session).memory_failure);
}

}  // namespace
