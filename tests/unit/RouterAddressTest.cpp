// How the router's answers by its protocols combine into the one address a
// run reports, with protocols that answer from a script.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeSockets.h"
#include "update/address/router/RouterAddress.h"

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
    TRouterProtocols protocols;
    protocols.push_back(std::make_unique<ScriptedProtocol>("UPnP IGD", c.upnp));
    protocols.push_back(std::make_unique<ScriptedProtocol>("NAT-PMP", c.natpmp));
    LastLine log;
    EXPECT_EQ(FindRouterAddress(protocols, log), c.found);
    EXPECT_EQ(log.last, std::string(1, StatusMarker) + " " + c.last_line);
  }
}

TEST(RouterAddressTest, EveryAnswerIsToldAndControlBytesAreShownPrintably) {
  TRouterProtocols protocols;
  protocols.push_back(std::make_unique<ScriptedProtocol>("UPnP IGD", Gives("1.2.3.4\r\nX")));
  class AllLines : public LogSink {
   public:
    void AddLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
  } log;
  EXPECT_EQ(FindRouterAddress(protocols, log), std::nullopt);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].find_first_of("\r\n"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find("not an IPv4 address"), std::string::npos) << log.lines[0];
  EXPECT_EQ(log.lines[1], std::string(1, StatusMarker) + " No router answered by UPnP IGD.");
}

// A router that keeps its answer until the test lets it go.
class HeldProtocol : public TRouterProtocol {
 public:
  explicit HeldProtocol(std::shared_future<void> released) : released_(std::move(released)) {}
  std::string Name() const override { return "UPnP IGD"; }
  TRouterAnswer Ask() override {
    released_.wait();
    done_.set_value();
    return Gives("198.18.0.8");
  }
  std::future<void> Done() { return done_.get_future(); }

 private:
  std::shared_future<void> released_;
  std::promise<void> done_;
};

TEST(RouterAddressTest, AProtocolStillBusyAtTheBoundCountsAsNoAnswer) {
  std::promise<void> release;
  auto held = std::make_shared<HeldProtocol>(release.get_future().share());
  std::future<void> held_done = held->Done();
  TRouterProtocols protocols{held,
                             std::make_shared<ScriptedProtocol>("NAT-PMP", Gives("198.18.0.7"))};
  class AllLines : public LogSink {
   public:
    void AddLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
  } log;
  EXPECT_EQ(FindRouterAddress(protocols, log, std::chrono::milliseconds(50)),
            FakeAddress(198, 18, 0, 7));
  const std::string marker = std::string(1, StatusMarker) + " ";
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           marker + "Router (UPnP IGD): no complete answer within 50 ms.",
                           marker + "Router (NAT-PMP) gives the public address 198.18.0.7."}));
  // Its thread ends once the router answers, with nothing left to write to.
  protocols.clear();
  release.set_value();
  held_done.wait();
}

}  // namespace
