#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "net/SockFunc.h"

#ifdef __linux__
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/NetworkNamespace.h"
#endif

namespace {

// Set (to anything) where every test must run, as in CI: a skip fails there.
constexpr char kRequireAllTests[] = "KESTRUNE_REQUIRE_ALL_TESTS";

bool MustRunEveryTest() {
  const char* const value = std::getenv(kRequireAllTests);
  return value != nullptr && value[0] != '\0';
}

TEST(SockFuncTest, PortGoesOutInNetworkOrder) {
  const std::uint16_t port = HostToNetworkShort(80);
  std::uint8_t bytes[2];
  std::memcpy(bytes, &port, sizeof bytes);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x50);
}

TEST(SockFuncTest, DottedAddressKeepsNetworkOrderInMemory) {
  const TIPAddress address = ParseDottedAddress("10.0.0.1");
  std::uint8_t bytes[4];
  std::memcpy(bytes, &address, sizeof bytes);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(ParseDottedAddress("update.kestrune.invalid"), kAddressNone);
  EXPECT_EQ(ParseDottedAddress(""), kAddressNone);
}

TEST(SockFuncTest, LocalHostNameIsTheNameAlone) {
  StartSockets();
  const std::string name = GetLocalHostName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 254u);
  EXPECT_EQ(name.find('\0'), std::string::npos);
}

#ifdef __linux__

// What loopback carries in the test's namespace besides 127.0.0.1:
// machine-only addresses between two from the documentation ranges, which
// exist only inside that namespace.
const char* const kLoopbackAddresses[] = {"198.51.100.7/24", "169.254.10.20/16", "127.0.0.2/8",
                                          "127.255.255.254/32", "203.0.113.9/24"};

// What a child process reports back through its pipe.
struct NamespaceLookup {
  enum { kLookedUp, kCannot, kBroken } result = kBroken;
  // Why not, unless the lookup ran; else the addresses, one dotted quad a line.
  std::string text;
};

// Ends the child process with its report: the result, a line end, the text.
[[noreturn]] void Report(int pipe, int result, const std::string& text) {
  const std::string message = std::to_string(result) + "\n" + text;
  [[maybe_unused]] const ssize_t written = write(pipe, message.data(), message.size());
  _exit(0);
}

// In a child: the machine's own name looked up in a network namespace of
// its own, whose loopback carries the addresses above. The host the tests
// run on may have no address but loopback, and then an empty answer would
// look right whatever the lookup leaves out.
[[noreturn]] void LookUpInOwnNamespace(int pipe) {
  const TNetworkNamespace own;
  if (!own.Why().empty()) Report(pipe, NamespaceLookup::kCannot, own.Why());
  for (const char* address : kLoopbackAddresses) {
    const std::string arguments = std::string("addr add ") + address + " dev lo";
    if (!TNetworkNamespace::Ip(arguments)) {
      Report(pipe, NamespaceLookup::kBroken, "ip " + arguments + " failed");
    }
  }
  StartSockets();
  const std::optional<THostRecord> record = LookupHost(GetLocalHostName());
  if (!record) Report(pipe, NamespaceLookup::kBroken, "the lookup gave no record");
  std::string addresses;
  for (const TIPAddress address : record->addresses) {
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    addresses += std::string(dotted) + "\n";
  }
  Report(pipe, NamespaceLookup::kLookedUp, addresses);
}

NamespaceLookup LookUpOwnNameInANamespace() {
  int ends[2];
  if (pipe(ends) != 0) return {NamespaceLookup::kBroken, "no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    LookUpInOwnNamespace(ends[1]);
  }
  close(ends[1]);
  std::string message;
  char buffer[512];
  ssize_t count;
  while ((count = read(ends[0], buffer, sizeof buffer)) > 0) message.append(buffer, count);
  close(ends[0]);
  if (child < 0) return {NamespaceLookup::kBroken, "no child process"};
  int status = 0;
  waitpid(child, &status, 0);
  const std::size_t line_end = message.find('\n');
  if (!WIFEXITED(status) || line_end == std::string::npos) {
    return {NamespaceLookup::kBroken, "the child process ended without a report"};
  }
  NamespaceLookup lookup;
  lookup.result = static_cast<decltype(lookup.result)>(std::stoi(message.substr(0, line_end)));
  lookup.text = message.substr(line_end + 1);
  return lookup;
}

TEST(SockFuncTest, LocalHostNameResolvesToItsAddressesButLoopbackAndLinkLocal) {
  const NamespaceLookup lookup = LookUpOwnNameInANamespace();
  if (lookup.result == NamespaceLookup::kCannot) {
    if (MustRunEveryTest()) FAIL() << lookup.text << ", and " << kRequireAllTests << " is set";
    GTEST_SKIP() << lookup.text;
  }
  ASSERT_EQ(lookup.result, NamespaceLookup::kLookedUp) << lookup.text;
  std::vector<std::string> addresses;
  std::istringstream lines(lookup.text);
  for (std::string line; std::getline(lines, line);) addresses.push_back(line);
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<std::string>{"198.51.100.7", "203.0.113.9"}));
}

#else

TEST(SockFuncTest, LocalHostNameNeverResolvesToLoopback) {
  StartSockets();
  const std::optional<THostRecord> record = LookupHost(GetLocalHostName());
  ASSERT_TRUE(record.has_value());
  // With no other address to keep, an empty answer would pass whatever the
  // lookup leaves out.
  if (record->addresses.empty()) {
    const char* const why = "this machine has no address but loopback and link-local ones";
    if (MustRunEveryTest()) FAIL() << why << ", and " << kRequireAllTests << " is set";
    GTEST_SKIP() << why;
  }
  for (const TIPAddress address : record->addresses) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    EXPECT_NE(bytes[0], 127);
    EXPECT_FALSE(bytes[0] == 169 && bytes[1] == 254);
  }
}

#endif

}  // namespace
