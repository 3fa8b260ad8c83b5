// How the router's answers by its protocols combine into the one address a
// run reports, with protocols that answer from a script.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/FakeSockets.h"
#include "update/address/router/RouterAddress.h"
#include "update/address/router/RouterAsks.h"

namespace {

using TKind = TRouterAnswer::TKind;

class ScriptedProtocol : public TRouterProtocol {
 public:
  ScriptedProtocol(std::string name, TRouterAnswer answer)
      : name_(std::move(name)), answer_(std::move(answer)) {}
  std::string Name() const override { return name_; }
  TRouterAnswer Ask() override { return answer_; }

 private:
  std::string name_;
  TRouterAnswer answer_;
};

class LastLine : public LogSink {
 public:
  void AddLine(const std::string& text) override { last = text; }
  std::string last;
};

const TRouterAnswer kNobody{TKind::kNoAnswer, "nobody answered"};
const TRouterAnswer kNoPublic{TKind::kNoPublicAddress, "it says so"};

TRouterAnswer Gives(const char* text) { return {TKind::kAddress, text}; }

TEST(RouterAddressTest, AnswersCombineIntoOneAddressOrNone) {
  struct Case {
    const char* name;
    TRouterAnswer upnp;
    TRouterAnswer natpmp;
    std::optional<TIPAddress> found;
    const char* last_line;  // after the status marker and its blank
  } const cases[] = {
      {"BothAgree", Gives("198.18.0.7"), Gives("198.18.0.7"), FakeAddress(198, 18, 0, 7),
       "Router (NAT-PMP) gives the public address 198.18.0.7."},
      {"BothDisagree", Gives("198.18.0.7"), Gives("198.18.0.8"), std::nullopt,
       "The router's answers disagree (UPnP IGD gives 198.18.0.7), so none of them is sent."},
      {"OnlyUpnpAnswers", Gives("198.18.0.7"), kNobody, FakeAddress(198, 18, 0, 7),
       "Router (NAT-PMP): nobody answered."},
      {"OnlyNatPmpAnswers", kNobody, Gives("198.18.0.9"), FakeAddress(198, 18, 0, 9),
       "Router (NAT-PMP) gives the public address 198.18.0.9."},
      {"NoneAnswers", kNobody, kNobody, std::nullopt, "No router answered by UPnP IGD or NAT-PMP."},
      {"NoPublicAddress", Gives("0.0.0.0"), kNoPublic, std::nullopt,
       "The router has no public address: your provider shares one public address among its "
       "customers, so a host name cannot reach this machine."},
      {"NoPublicAddressBesideAnAddress", kNoPublic, Gives("198.18.0.9"), FakeAddress(198, 18, 0, 9),
       "Router (NAT-PMP) gives the public address 198.18.0.9."},
      {"UnreachableAddressIsStillTheRoutersAnswer", Gives("100.64.0.1"), kNobody,
       FakeAddress(100, 64, 0, 1), "Router (NAT-PMP): nobody answered."},
      {"GarbageIsNoAddress", Gives("198.18.0.7\r\nX"), kNobody, std::nullopt,
       "No router answered by UPnP IGD or NAT-PMP."},
      {"LeadingZerosAreNoAddress", Gives("198.018.0.7"), Gives("198.18.0.7"),
       FakeAddress(198, 18, 0, 7), "Router (NAT-PMP) gives the public address 198.18.0.7."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRouterAsks asks({std::make_shared<ScriptedProtocol>("UPnP IGD", c.upnp),
                      std::make_shared<ScriptedProtocol>("NAT-PMP", c.natpmp)});
    LastLine log;
    EXPECT_EQ(FindRouterAddress(asks, log), c.found);
    EXPECT_EQ(log.last, std::string(1, StatusMarker) + " " + c.last_line);
  }
}

TEST(RouterAddressTest, EveryAnswerIsToldAndControlBytesAreShownPrintably) {
  TRouterAsks asks({std::make_shared<ScriptedProtocol>("UPnP IGD", Gives("1.2.3.4\r\nX"))});
  class AllLines : public LogSink {
   public:
    void AddLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
  } log;
  EXPECT_EQ(FindRouterAddress(asks, log), std::nullopt);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].find_first_of("\r\n"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find("not an IPv4 address"), std::string::npos) << log.lines[0];
  EXPECT_EQ(log.lines[1], std::string(1, StatusMarker) + " No router answered by UPnP IGD.");
}

class AllLines : public LogSink {
 public:
  void AddLine(const std::string& text) override { lines.push_back(text.substr(2)); }
  std::vector<std::string> lines;
};

// A router that keeps each answer until the test lets it go, and counts the
// asks it was sent.
class HeldProtocol : public TRouterProtocol {
 public:
  std::string Name() const override { return "UPnP IGD"; }
  TRouterAnswer Ask() override {
    std::unique_lock<std::mutex> hold(lock_);
    ++asks_;
    released_.wait(hold, [this] { return released_asks_ >= asks_; });
    return Gives("198.18.0.8");
  }
  void Release() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      ++released_asks_;
    }
    released_.notify_all();
  }
  int Asks() {
    const std::lock_guard<std::mutex> hold(lock_);
    return asks_;
  }

 private:
  std::mutex lock_;
  std::condition_variable released_;
  int asks_ = 0;
  int released_asks_ = 0;
};

// A router that keeps its answer beyond the bound counts as not answering,
// and while its ask is under way the next checks do not ask it again: one
// thread for each protocol whatever the router does. Once it has answered,
// the next check asks it again, and the asks' owner waits for that ask when
// it goes.
TEST(RouterAddressTest, AProtocolStillBusyIsNotAskedAgain) {
  // Long enough for the answering protocol's thread to start and answer on
  // a loaded machine under a sanitizer; the held one waits it out each time.
  constexpr std::chrono::milliseconds kBound(500);
  auto held = std::make_shared<HeldProtocol>();
  TRouterAsks asks({held, std::make_shared<ScriptedProtocol>("NAT-PMP", Gives("198.18.0.7"))});
  const std::vector<std::string> busy_lines[] = {
      {"Router (UPnP IGD): no complete answer within 500 ms.",
       "Router (NAT-PMP) gives the public address 198.18.0.7."},
      {"Router (UPnP IGD): still no answer to an earlier check.",
       "Router (NAT-PMP) gives the public address 198.18.0.7."},
      {"Router (UPnP IGD): still no answer to an earlier check.",
       "Router (NAT-PMP) gives the public address 198.18.0.7."},
  };
  for (const std::vector<std::string>& expected : busy_lines) {
    AllLines log;
    EXPECT_EQ(FindRouterAddress(asks, log, kBound),
              FakeAddress(198, 18, 0, 7));
    EXPECT_EQ(log.lines, expected);
  }
  EXPECT_EQ(held->Asks(), 1);

  held->Release();
  // The earlier answer came too late for its check, and is not this one's.
  AllLines log;
  std::optional<TIPAddress> found;
  for (int tries = 0; tries < 100 && held->Asks() < 2; ++tries) {
    log.lines.clear();
    found = FindRouterAddress(asks, log, kBound);
  }
  EXPECT_EQ(held->Asks(), 2);
  EXPECT_EQ(found, FakeAddress(198, 18, 0, 7));
  EXPECT_EQ(log.lines.front(), "Router (UPnP IGD): no complete answer within 500 ms.");
  held->Release();
}

// An ask that throws is a protocol that did not answer, not the program's end.
TEST(RouterAddressTest, AnAskThatThrowsIsNoAnswer) {
  class Throwing : public TRouterProtocol {
   public:
    std::string Name() const override { return "NAT-PMP"; }
    TRouterAnswer Ask() override { throw std::runtime_error("out of memory"); }
  };
  TRouterAsks asks({std::make_shared<Throwing>()});
  AllLines log;
  EXPECT_EQ(FindRouterAddress(asks, log), std::nullopt);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Router (NAT-PMP): out of memory.",
                                                 "No router answered by NAT-PMP."}));
}

}  // namespace
