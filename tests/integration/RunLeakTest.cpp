// The window program runs an update every few minutes for months in one
// process, so a run must give back every descriptor and all its memory on
// every path. Also runs the command under valgrind once per path.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ServerProcess.h"
#include "update/UpdateRun.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_UNDER_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kWarmUpRuns = 25;
constexpr int kMeasuredRuns = 500;
// Each silent run waits out the full 14.25 s, so only a few are made.
constexpr int kSilentRuns = 3;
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

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A fresh directory with the settings file and the case files, made the
// current one: a run reads "morvath.ini" from where it is started.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "kestrune-leak-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    WriteFile(path_ / "morvath.ini", std::string("username: ") + kUser +
                                         "\r\npassword: " + kPassword + "\r\nuseip#: 0\r\n");
    WriteFile(path_ / "accounts", std::string(kUser) + ":" + kPassword + "\n");
    WriteFile(path_ / "silent.json", R"({"read": true, "pieces": [], "then": "hold"})");
    // Reset once the request is in: a reset before that may beat the
    // client's connect and make the run a failed connection instead.
    WriteFile(path_ / "reset.json", R"({"read": true, "pieces": [], "then": "reset"})");
    WriteFile(path_ / "not-found.json",
              R"({"pieces": [{"text": "HTTP/1.0 404 Not Found\r\n\r\n<TITLE>404</TITLE>\r\n"}]})");
    fs::current_path(path_);
  }
  ~ScratchDirectory() {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path previous_;
  fs::path path_;
};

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

enum class Path { kUpdated, kRefused, kNotFound, kReset, kSilent };

struct Expected {
  bool connected;
  int http_status;
  int result_code;
};

// One server for each way a run can end, on loopback, for as long as a test runs.
class PathServers {
 public:
  explicit PathServers(const ScratchDirectory& scratch)
      : service_(ServerProcess::Service(scratch / "accounts")),
        silent_(ServerProcess::Case(scratch / "silent.json")),
        reset_(ServerProcess::Case(scratch / "reset.json")),
        not_found_(ServerProcess::Case(scratch / "not-found.json")) {}

  std::string address(Path path) const {
    switch (path) {
      case Path::kUpdated:
        return service_.address();
      case Path::kRefused:
        return refused_.address();
      case Path::kNotFound:
        return not_found_.address();
      case Path::kReset:
        return reset_.address();
      case Path::kSilent:
        return silent_.address();
    }
    return std::string();
  }

 private:
  const ServerProcess service_;
  const ServerProcess silent_;
  const ServerProcess reset_;
  const ServerProcess not_found_;
  const RefusingPort refused_;
};

const std::map<Path, Expected> kExpected = {
    {Path::kUpdated, {true, 200, 1015}}, {Path::kRefused, {false, 0, 0}},
    {Path::kNotFound, {true, 404, 0}},   {Path::kReset, {true, 0, 0}},
    {Path::kSilent, {true, 0, 0}},
};

const char* Name(Path path) {
  switch (path) {
    case Path::kUpdated:
      return "updated";
    case Path::kRefused:
      return "refused";
    case Path::kNotFound:
      return "HTTP 404";
    case Path::kReset:
      return "reset";
    case Path::kSilent:
      return "silent";
  }
  return "?";
}

TEST(RunLeakTest, FiveHundredRunsKeepDescriptorsAndMemoryFlat) {
  ScratchDirectory scratch;
  const PathServers servers(scratch);
  const Path rotation[] = {Path::kUpdated, Path::kRefused, Path::kNotFound, Path::kReset};

  // One client for every run, as a window keeps it for its lifetime.
  TUpdateClient client;
  auto run = [&servers, &client](Path path, int number) {
    CapturingLog log;
    const TRunOutcome outcome = UpdateRun(client, servers.address(path), log);
    const Expected& expected = kExpected.at(path);
    ASSERT_EQ(outcome.connected, expected.connected) << Name(path) << " run " << number << ":\n"
                                                     << Joined(log.lines);
    ASSERT_EQ(outcome.http_status, expected.http_status) << Name(path) << " run " << number << ":\n"
                                                         << Joined(log.lines);
    ASSERT_EQ(outcome.result_code, expected.result_code) << Name(path) << " run " << number << ":\n"
                                                         << Joined(log.lines);
    for (const std::string& line : log.lines) {
      ASSERT_EQ(line.find("leak test"), std::string::npos) << "the password was logged: " << line;
    }
  };

  for (int i = 0; i < kWarmUpRuns; ++i) {
    ASSERT_NO_FATAL_FAILURE(run(rotation[i % 4], i));
  }

  const int descriptors_before = OpenDescriptors();
  const long resident_before = ResidentKiB();
  ASSERT_GT(descriptors_before, 0);
  ASSERT_GT(resident_before, 0);

  std::map<Path, int> runs_by_path;
  for (int i = 0; i < kMeasuredRuns; ++i) {
    // The silent runs spread over the measured runs, one every 166 or so.
    const bool silent_turn =
        (i + 1) % (kMeasuredRuns / kSilentRuns) == 0 && runs_by_path[Path::kSilent] < kSilentRuns;
    const Path path = silent_turn ? Path::kSilent : rotation[i % 4];
    ASSERT_NO_FATAL_FAILURE(run(path, i));
    ++runs_by_path[path];
    ASSERT_EQ(OpenDescriptors(), descriptors_before) << "after " << Name(path) << " run " << i;
  }

  const int descriptors_after = OpenDescriptors();
  const long resident_after = ResidentKiB();
  std::printf("%d runs (", kMeasuredRuns);
  for (const auto& [path, count] : runs_by_path) std::printf(" %s: %d", Name(path), count);
  std::printf(" ) after %d warm-up runs\n", kWarmUpRuns);
  std::printf("open descriptors: %d before, %d after\n", descriptors_before, descriptors_after);
  std::printf("resident memory:  %ld KiB before, %ld KiB after (%+ld KiB)\n", resident_before,
              resident_after, resident_after - resident_before);
  ASSERT_EQ(runs_by_path[Path::kSilent], kSilentRuns);
  EXPECT_EQ(descriptors_after, descriptors_before);
#ifdef KESTRUNE_UNDER_ASAN
  // AddressSanitizer keeps freed memory in quarantine, so the resident size
  // grows by design; LeakSanitizer checks for leaks at exit instead.
  std::printf("resident memory not judged under AddressSanitizer\n");
#else
  EXPECT_LT(resident_after - resident_before, kAllowedGrowthKiB);
#endif
}

struct ValgrindCase {
  const char* name;
  Path path;
  int exit_status;
};

// The command once per path under valgrind: no leak, no invalid access, no
// use of an uninitialised byte. Valgrind's own error status is 100, apart
// from the command's 1 for "not updated".
TEST(CommandUnderValgrind, EveryPathEndsClean) {
#ifdef KESTRUNE_UNDER_ASAN
  GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
#else
  const char* command = std::getenv("KESTRUNE_UPDATE");
  ASSERT_NE(command, nullptr) << "KESTRUNE_UPDATE names no command";
  ScratchDirectory scratch;
  const PathServers servers(scratch);
  const ValgrindCase cases[] = {
      {"updated", Path::kUpdated, 0},
      {"refused", Path::kRefused, 1},
      {"HTTP 404", Path::kNotFound, 1},
      {"reset", Path::kReset, 1},
  };
  for (const ValgrindCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result =
        RunCommand({"valgrind", "--leak-check=full", "--error-exitcode=100", command,
                    servers.address(c.path)});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.output;
    EXPECT_NE(result.output.find("ERROR SUMMARY: 0 errors"), std::string::npos) << result.output;
  }
#endif
}

}  // namespace
