// The window program may stay up for months and run an update each time
// "Update Now" is pressed, all in one process, so a run must give back every
// descriptor and all its memory on every path: over 500 runs, and quickly
// over a few. Also runs the command under valgrind once per path.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ScratchDirectory.h"
#include "tests/support/ServerProcess.h"
#include "update/run/UpdateRun.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr int kWarmUpRuns = 25;
constexpr int kMeasuredRuns = 500;
// The settings' timeout, which bounds the wait for a reply that never comes.
constexpr int kTimeoutSeconds = 2;
// Each slow run waits that bound out, so only a few are made.
constexpr int kSlowRuns = 3;
constexpr long kAllowedGrowthKiB = 1024;

const char kUser[] = "leaktest";
const char kPassword[] = "leak test&password";

class CapturingLog : public LogSink {
 public:
  void AddLine(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

int OpenDescriptors() {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(directory);
  return count - 1;  // the listing's own descriptor
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A port on which connections are refused: bound, so nobody else takes it,
// but never listening.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot reserve a port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

enum class Peer { kService, kCase, kRefusing };

// One row for each way a run can end: what answers on loopback, and what
// the run and the command report then.
struct RunPath {
  const char* name;
  Peer peer;
  const char* case_json;  // what a kCase server replays on every connection
  bool slow;              // waits its bound out for a reply
  bool connected;
  int http_status;
  int result_code;
  int exit_status;  // kestrune-update's
};

const RunPath kPaths[] = {
    {"updated", Peer::kService, nullptr, false, true, 200, 1015, 0},
    {"refused", Peer::kRefusing, nullptr, false, false, 0, 0, 1},
    {"not-found", Peer::kCase,
     R"({"pieces": [{"text": "HTTP/1.0 404 Not Found\r\n\r\n<TITLE>404</TITLE>\r\n"}]})", false,
     true, 404, 0, 1},
    // Reset once the request is in: a reset before that may beat the
    // client's connect and make the run a failed connection instead.
    {"reset", Peer::kCase, R"({"read": true, "pieces": [], "then": "reset"})", false, true, 0, 0,
     1},
    {"silent", Peer::kCase, R"({"read": true, "pieces": [], "then": "hold"})", true, true, 0, 0, 1},
};

// The settings file, and a peer for every row for as long as a test runs,
// in a scratch directory that is the current one: a run reads "morvath.ini"
// from where it is started.
class PathPeers {
 public:
  PathPeers() {
    ScratchDirectory::Write(
        "morvath.ini", std::string("username: ") + kUser + "\r\npassword: " + kPassword +
                           "\r\nuseip#: 0\r\ntimeout: " + std::to_string(kTimeoutSeconds) + "\r\n");
    ScratchDirectory::Write("accounts", std::string(kUser) + ":" + kPassword + "\n");
    for (const RunPath& path : kPaths) {
      switch (path.peer) {
        case Peer::kService:
          addresses_[path.name] =
              servers_.emplace_back(ServerProcess::Service("accounts")).address();
          break;
        case Peer::kCase: {
          const std::string file = std::string(path.name) + ".json";
          ScratchDirectory::Write(file, path.case_json);
          addresses_[path.name] = servers_.emplace_back(ServerProcess::Case(file)).address();
          break;
        }
        case Peer::kRefusing:
          addresses_[path.name] = refusing_.address();
          break;
      }
    }
  }

  std::string address(const RunPath& path) const { return addresses_.at(path.name); }

 private:
  ScratchDirectory scratch_;
  std::deque<ServerProcess> servers_;
  const RefusingPort refusing_;
  std::map<std::string, std::string> addresses_;
};

TEST(RunLeakTest, FiveHundredRunsKeepDescriptorsAndMemoryFlat) {
  const PathPeers peers;
  std::vector<const RunPath*> quick;
  std::vector<const RunPath*> slow;
  for (const RunPath& path : kPaths) (path.slow ? slow : quick).push_back(&path);

  // One client for every run, as a window keeps it for its lifetime.
  TUpdateClient client;
  auto run = [&peers, &client](const RunPath& path, int number) {
    CapturingLog log;
    const TRunOutcome outcome = UpdateRun(client, peers.address(path), log);
    ASSERT_EQ(outcome.connected, path.connected) << path.name << " run " << number << ":\n"
                                                 << Joined(log.lines);
    ASSERT_EQ(outcome.http_status, path.http_status) << path.name << " run " << number << ":\n"
                                                     << Joined(log.lines);
    ASSERT_EQ(outcome.result_code, path.result_code) << path.name << " run " << number << ":\n"
                                                     << Joined(log.lines);
    for (const std::string& line : log.lines) {
      ASSERT_EQ(line.find("leak test"), std::string::npos) << "the password was logged: " << line;
    }
  };

  for (int i = 0; i < kWarmUpRuns; ++i) {
    ASSERT_NO_FATAL_FAILURE(run(*quick[i % quick.size()], i));
  }

  const int descriptors_before = OpenDescriptors();
  const long resident_before = ResidentKiB();
  ASSERT_GT(descriptors_before, 0);
  ASSERT_GT(resident_before, 0);

  std::map<const RunPath*, int> runs_by_path;
  int slow_runs = 0;
  for (int i = 0; i < kMeasuredRuns; ++i) {
    // The slow runs spread over the measured runs, one every 166 or so.
    const bool slow_turn = (i + 1) % (kMeasuredRuns / kSlowRuns) == 0 && slow_runs < kSlowRuns;
    const RunPath& path = slow_turn ? *slow[slow_runs++ % slow.size()] : *quick[i % quick.size()];
    ASSERT_NO_FATAL_FAILURE(run(path, i));
    ++runs_by_path[&path];
    ASSERT_EQ(OpenDescriptors(), descriptors_before) << "after " << path.name << " run " << i;
  }

  const int descriptors_after = OpenDescriptors();
  const long resident_after = ResidentKiB();
  std::printf("%d runs (", kMeasuredRuns);
  for (const RunPath& path : kPaths) std::printf(" %s: %d", path.name, runs_by_path[&path]);
  std::printf(" ) after %d warm-up runs\n", kWarmUpRuns);
  std::printf("open descriptors: %d before, %d after\n", descriptors_before, descriptors_after);
  std::printf("resident memory:  %ld KiB before, %ld KiB after (%+ld KiB)\n", resident_before,
              resident_after, resident_after - resident_before);
  ASSERT_EQ(slow_runs, kSlowRuns);
  EXPECT_EQ(descriptors_after, descriptors_before);
#ifdef KESTRUNE_UNDER_ASAN
  // AddressSanitizer keeps freed memory in quarantine, so the resident size
  // grows by design; LeakSanitizer checks for leaks at exit instead.
  std::printf("resident memory not judged under AddressSanitizer\n");
#else
  EXPECT_LT(resident_after - resident_before, kAllowedGrowthKiB);
#endif
}

// The same check on descriptors, fast enough for every test run: each path
// once, after a first run has loaded what stays for the process's life.
TEST(RunDescriptorCheck, EachPathGivesBackEveryDescriptor) {
  const PathPeers peers;
  TUpdateClient client;
  CapturingLog warm_up;
  UpdateRun(client, peers.address(kPaths[0]), warm_up);
  const int before = OpenDescriptors();
  ASSERT_GT(before, 0);
  for (const RunPath& path : kPaths) {
    CapturingLog log;
    const TRunOutcome outcome = UpdateRun(client, peers.address(path), log);
    EXPECT_EQ(outcome.connected, path.connected) << path.name << ":\n" << Joined(log.lines);
    EXPECT_EQ(OpenDescriptors(), before) << "after the " << path.name << " run";
  }
}

// The command once on every path under valgrind: no leak, no invalid
// access, no use of an uninitialised byte. Valgrind's own error status is
// 100, apart from the command's 1 for "not updated".
TEST(CommandUnderValgrind, EveryPathEndsClean) {
#ifdef KESTRUNE_UNDER_ASAN
  GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
#else
  const char* command = std::getenv("KESTRUNE_UPDATE");
  ASSERT_NE(command, nullptr) << "KESTRUNE_UPDATE names no command";
  const PathPeers peers;
  for (const RunPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    const CommandResult result = RunCommand(
        {"valgrind", "--leak-check=full", "--error-exitcode=100", command, peers.address(path)});
    EXPECT_EQ(result.exit_status, path.exit_status) << result.output;
    EXPECT_NE(result.output.find("ERROR SUMMARY: 0 errors"), std::string::npos) << result.output;
  }
#endif
}

}  // namespace
