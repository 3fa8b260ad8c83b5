// The address watch against the real system: on Linux in a network
// namespace of the test's own, where addresses come and go with `ip`; on
// Windows (and under wine) with the IP helper's notification.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "net/AddressWatch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "net/Deadline.h"
#include "net/NetlinkMessages.h"
#include "tests/support/NetworkNamespace.h"
#endif

namespace {

#ifdef _WIN32

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(AddressWatchTest, WatchesForInterfaceChanges) {
  // Wine 8 answers NotifyIpInterfaceChange with success, no handle and no
  // callback ever.
  if (RunningUnderWine()) GTEST_SKIP() << "wine's NotifyIpInterfaceChange is a stub";
  TAddressWatch watch;
  EXPECT_TRUE(watch.Watching());
}

TEST(AddressWatchTest, WaitHandleIsAnAutoResetEventThatTakeChangesConsumes) {
  TAddressWatch watch;
  const HANDLE event = watch.WaitHandle();
  // A handle that is no event fails the wait instead of timing out.
  ASSERT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(watch.TakeChanges());
  // What the system's callback does on a change, done here since the test
  // cannot change the machine's interfaces: two changes before the caller
  // looks are taken as one.
  ASSERT_TRUE(SetEvent(event));
  ASSERT_TRUE(SetEvent(event));
  EXPECT_TRUE(watch.TakeChanges());
  EXPECT_FALSE(watch.TakeChanges());
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

#else

// Set (to anything) where every test must run, as in CI: a skip fails there.
constexpr char kRequireAllTests[] = "KESTRUNE_REQUIRE_ALL_TESTS";

bool MustRunEveryTest() {
  const char* const value = std::getenv(kRequireAllTests);
  return value != nullptr && value[0] != '\0';
}

// One netlink message announcing an address of `family`, padded to the
// length the next message would start at.
std::string AddressMessage(std::uint16_t type, std::uint8_t family) {
  nlmsghdr header = {};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  header.nlmsg_type = type;
  ifaddrmsg address = {};
  address.ifa_family = family;
  address.ifa_prefixlen = 24;
  address.ifa_index = 2;
  std::string bytes(NLMSG_SPACE(sizeof(ifaddrmsg)), '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + NLMSG_HDRLEN, &address, sizeof address);
  return bytes;
}

// `message` with the length its header claims replaced.
std::string ClaimingLength(std::string message, std::uint32_t length) {
  std::memcpy(message.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof length);
  return message;
}

TEST(AddressWatchTest, ReadsOnlyWholeIPv4AddressAnnouncements) {
  const std::string new_ipv4 = AddressMessage(RTM_NEWADDR, AF_INET);
  const std::string new_ipv6 = AddressMessage(RTM_NEWADDR, AF_INET6);
  // A message one byte longer than its header and body, whose padding puts
  // the next one three bytes further on.
  const std::string odd_length =
      ClaimingLength(new_ipv6 + std::string(NLMSG_ALIGNTO, '\0'), new_ipv6.size() + 1);
  struct Case {
    const char* name;
    std::string datagram;
    bool announces;
  } const cases[] = {
      {"new IPv4 address", new_ipv4, true},
      {"IPv4 address gone", AddressMessage(RTM_DELADDR, AF_INET), true},
      {"new IPv6 address", new_ipv6, false},
      {"IPv6 address gone", AddressMessage(RTM_DELADDR, AF_INET6), false},
      {"a link, not an address", AddressMessage(RTM_NEWLINK, AF_INET), false},
      {"end of a dump", AddressMessage(NLMSG_DONE, AF_INET), false},
      {"IPv4 after IPv6 in one datagram", new_ipv6 + new_ipv4, true},
      {"IPv4 after a message of odd length", odd_length + new_ipv4, true},
      {"IPv4 of odd length without its last padding",
       ClaimingLength(new_ipv4 + '\0', new_ipv4.size() + 1), true},
      {"empty datagram", "", false},
      {"cut inside the header", new_ipv4.substr(0, sizeof(nlmsghdr) - 1), false},
      {"header without the address body", ClaimingLength(new_ipv4, NLMSG_HDRLEN), false},
      {"claims more than the datagram holds", ClaimingLength(new_ipv4, new_ipv4.size() + 4), false},
      {"claims a length of zero", ClaimingLength(new_ipv4, 0) + new_ipv4, false},
      {"claims less than its header", ClaimingLength(new_ipv4, sizeof(nlmsghdr) - 1) + new_ipv4,
       false},
      {"IPv4 after a length that runs past the end",
       ClaimingLength(new_ipv6, 0xFFFFFFF0u) + new_ipv4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnnouncesIPv4AddressChange(c.datagram), c.announces);
  }
}

// The netlink socket the test sends from, closed when it goes.
class TestSocket {
 public:
  TestSocket() : descriptor_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;
  ~TestSocket() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// A network namespace for each test, with one interface, w0, that is up and
// has no IPv4 address; the test's thread and the watch are inside it.
class AddressWatchInNamespaceTest : public testing::Test {
 protected:
  void SetUp() override {
    namespace_.emplace();
    if (!namespace_->Why().empty()) {
      if (MustRunEveryTest()) {
        FAIL() << namespace_->Why() << ", and " << kRequireAllTests << " is set";
      }
      GTEST_SKIP() << namespace_->Why();
    }
    ASSERT_TRUE(TNetworkNamespace::AddSpareLink("w0"));
    ASSERT_TRUE(Ip("link set w0 up"));
    watch_ = std::make_unique<TAddressWatch>();
    ASSERT_TRUE(watch_->Watching());
  }

  void TearDown() override {
    watch_.reset();
    namespace_.reset();
  }

  static bool Ip(const std::string& arguments) { return TNetworkNamespace::Ip(arguments); }

  // Whether the watch's descriptor becomes readable within `bound`. The
  // kernel queues an announcement before the command that caused it
  // returns, so a short bound is plenty and only guards against a slow
  // machine.
  bool BecomesReadable(std::chrono::milliseconds bound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    pollfd entry = {watch_->WaitHandle(), POLLIN, 0};
    for (;;) {
      const int ready = poll(&entry, 1, MillisecondsUntil(deadline));
      if (ready >= 0 || errno != EINTR) return ready > 0;
    }
  }

  // Sends well-formed announcements of a new IPv4 address to the watch's
  // port from a socket of the test's own, as any local process could, until
  // `limit` went or the watch's queue is full; how many went.
  int SendForgedAnnouncements(int limit) {
    sockaddr_nl watch_address = {};
    socklen_t size = sizeof watch_address;
    EXPECT_EQ(getsockname(watch_->WaitHandle(), reinterpret_cast<sockaddr*>(&watch_address), &size),
              0);
    const std::string forged = AddressMessage(RTM_NEWADDR, AF_INET);
    EXPECT_TRUE(AnnouncesIPv4AddressChange(forged));
    int sent = 0;
    {
      TestSocket sender;
      if (sender.get() < 0) {
        ADD_FAILURE() << std::strerror(errno);
        return 0;
      }
      sockaddr_nl to = {};
      to.nl_family = AF_NETLINK;
      to.nl_pid = watch_address.nl_pid;
      while (sent < limit && sendto(sender.get(), forged.data(), forged.size(), MSG_DONTWAIT,
                                    reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) {
        ++sent;
      }
      if (sent < limit) {
        const int error = errno;
        EXPECT_EQ(error, EAGAIN) << std::strerror(error);
      }
    }
    return sent;
  }

  std::optional<TNetworkNamespace> namespace_;
  std::unique_ptr<TAddressWatch> watch_;
};

constexpr std::chrono::milliseconds kAnnouncementBound{5000};
constexpr std::chrono::milliseconds kSilenceBound{200};

TEST_F(AddressWatchInNamespaceTest, ReportsIPv4AddressesComingAndGoingAndNothingElse) {
  // The keep-current mode checks an IPv4 address only: an IPv6 change alone
  // would make it ask the service for nothing new.
  struct Step {
    const char* command;  // nullptr: nothing happens
    bool reported;
  } const steps[] = {
      {nullptr, false},
      {"addr add 198.51.100.7/24 dev w0", true},
      {"addr add 203.0.113.9/32 dev w0", true},
      {"addr del 198.51.100.7/24 dev w0", true},
      {"addr add 2001:db8::7/64 dev w0 nodad", false},
      {"addr del 2001:db8::7/64 dev w0", false},
      {"route add 192.0.2.0/24 dev w0", false},
      {"link set w0 mtu 1400", false},
      {"link set w0 down", false},
      {"addr add 198.51.100.8/24 dev w0", true},
      {"link set w0 up", false},
      {"addr del 203.0.113.9/32 dev w0", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command != nullptr ? step.command : "nothing");
    if (step.command != nullptr) {
      ASSERT_TRUE(Ip(step.command));
    }
    if (step.reported) {
      EXPECT_TRUE(BecomesReadable(kAnnouncementBound));
      EXPECT_TRUE(watch_->TakeChanges());
      EXPECT_FALSE(watch_->TakeChanges());
      EXPECT_FALSE(BecomesReadable(std::chrono::milliseconds(0)));
    } else {
      EXPECT_FALSE(BecomesReadable(kSilenceBound));
      EXPECT_FALSE(watch_->TakeChanges());
    }
  }
}

TEST_F(AddressWatchInNamespaceTest, TakesABurstOfChangesInAFewCalls) {
  // More announcements than the socket's queue holds: the kernel drops the
  // rest and says so.
  constexpr int kAddresses = 2000;
  std::FILE* const batch = popen("ip -batch -", "w");
  ASSERT_NE(batch, nullptr);
  for (int i = 0; i < kAddresses; ++i) {
    std::fprintf(batch, "addr add 10.77.%d.%d/32 dev w0\n", i / 250, i % 250 + 1);
  }
  ASSERT_EQ(pclose(batch), 0);
  ASSERT_TRUE(BecomesReadable(kAnnouncementBound));
  int calls = 0;
  while (calls < 10 && watch_->TakeChanges()) ++calls;
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 3);
  EXPECT_FALSE(BecomesReadable(std::chrono::milliseconds(0)));
}

TEST_F(AddressWatchInNamespaceTest, IgnoresAnnouncementsNotFromTheKernel) {
  ASSERT_EQ(SendForgedAnnouncements(3), 3);
  // They did arrive, and are only taken away.
  EXPECT_TRUE(BecomesReadable(kAnnouncementBound));
  EXPECT_FALSE(watch_->TakeChanges());
  EXPECT_FALSE(BecomesReadable(std::chrono::milliseconds(0)));
}

TEST_F(AddressWatchInNamespaceTest, CountsAnOverrunAsAChange) {
  // A queue full of forged messages leaves the kernel's announcement of the
  // new address no room: the overrun is all the watch learns of it.
  ASSERT_GT(SendForgedAnnouncements(100000), 0);
  ASSERT_TRUE(Ip("addr add 198.51.100.7/24 dev w0"));
  EXPECT_TRUE(watch_->TakeChanges());
  EXPECT_FALSE(watch_->TakeChanges());
  EXPECT_FALSE(BecomesReadable(std::chrono::milliseconds(0)));
}

#endif

}  // namespace
