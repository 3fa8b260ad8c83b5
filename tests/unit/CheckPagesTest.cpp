// Check pages: the checkip value, the rule that finds the address in a
// page, and how long a page's answer is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeSockets.h"
#include "update/address/CheckPages.h"
#include "update/address/LocalAddress.h"
#include "update/text/Ipv4Text.h"

namespace {

using TKind = TCheckIPSetting::TKind;

// Spaces and tabs separate the words of a value, and one bad word makes the whole value invalid
// and leaves no pages, even next to a good address. The scheme is matched in either case, while
// "router" must be in lower case and stand alone.
TEST(CheckPagesTest, CheckIPValueNamesTheSource) {
  struct Case {
    const char* value;
    TKind kind;
    // of the pages, in order; "https://" before the server of a secure one
    std::vector<std::string> servers;
    // Runs parallel to `servers`. A query stays part of the path, and an address without a path
    // gets "/".
    std::vector<std::string> paths;
  } const cases[] = {
      {"", TKind::kLocal, {}, {}},
      {" \t ", TKind::kLocal, {}, {}},
      {"router", TKind::kRouter, {}, {}},
      {"http://checkip.example/", TKind::kPages, {"checkip.example"}, {"/"}},
      {"http://checkip.example", TKind::kPages, {"checkip.example"}, {"/"}},
      {"HTTP://a.example:8080/ip?plain", TKind::kPages, {"a.example:8080"}, {"/ip?plain"}},
      {"  http://a.example/x \t http://10.0.0.1:81/y/z ",
       TKind::kPages,
       {"a.example", "10.0.0.1:81"},
       {"/x", "/y/z"}},
      {"Router", TKind::kInvalid, {}, {}},
      {"router http://a.example/", TKind::kInvalid, {}, {}},
      {"https://a.example/", TKind::kPages, {"https://a.example"}, {"/"}},
      {"http://a.example/ HTTPS://b.example:8443/ip",
       TKind::kPages,
       {"a.example", "https://b.example:8443"},
       {"/", "/ip"}},
      {"https://user@a.example/", TKind::kInvalid, {}, {}},
      {"https://a.example:0/", TKind::kInvalid, {}, {}},
      {"https:///ip", TKind::kInvalid, {}, {}},
      {"a.example/ip", TKind::kInvalid, {}, {}},
      {"ftp://a.example/", TKind::kInvalid, {}, {}},
      {"http:///ip", TKind::kInvalid, {}, {}},
      {"http://:80/ip", TKind::kInvalid, {}, {}},
      {"http://a.example:/ip", TKind::kInvalid, {}, {}},
      {"http://a.example:0/ip", TKind::kInvalid, {}, {}},
      {"http://a.example:65536/ip", TKind::kInvalid, {}, {}},
      {"http://a.example:8x/ip", TKind::kInvalid, {}, {}},
      {"http://user@a.example/ip", TKind::kInvalid, {}, {}},
      {"http://a.example/i\rp", TKind::kInvalid, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TCheckIPSetting setting = ParseCheckIP(c.value);
    EXPECT_EQ(setting.kind, c.kind);
    std::vector<std::string> servers, paths;
    for (const TCheckPage& page : setting.pages) {
      // Puts the secure flag into the compared text, so a page with the right server but the wrong
      // flag fails.
      servers.push_back((page.secure ? "https://" : "") + page.server);
      paths.push_back(page.path);
    }
    EXPECT_EQ(servers, c.servers);
    EXPECT_EQ(paths, c.paths);
    // A problem text comes with an invalid value and with no other kind.
    EXPECT_EQ(setting.problem.empty(), c.kind != TKind::kInvalid);
  }
}

// The message quotes just the word that failed: in the first value the good page before it is not
// mentioned.
TEST(CheckPagesTest, InvalidValueSaysWhichWordAndWhy) {
  EXPECT_EQ(ParseCheckIP("http://a.example/ ftp://b.example/ip").problem,
            "checkip: ftp://b.example/ip is neither \"router\" nor an http://HOST[:PORT]/PATH "
            "address.");
  EXPECT_EQ(ParseCheckIP("checkip.example").problem,
            "checkip: checkip.example is neither \"router\" nor an http://HOST[:PORT]/PATH "
            "address.");
}

TEST(CheckPagesTest, PageCountsWithExactlyOneDistinctAddress) {
  struct Case {
    const char* body;
    const char* address;  // nullptr: the page gives none
  } const cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"203.0.113.7\r\n", "203.0.113.7"},
      {"<html><body>Current IP Address: 203.0.113.7</body></html>", "203.0.113.7"},
      {"Your address is 203.0.113.7.", "203.0.113.7"},
      {"ip=203.0.113.7&again=203.0.113.7", "203.0.113.7"},
      {"0.0.0.0 255.255.255.255", nullptr},
      {"255.255.255.255", "255.255.255.255"},
      {"203.0.113.7 198.51.100.9", nullptr},
      {"", nullptr},
      {"no address here", nullptr},
      {"version 1.2.3, built 2024.01.05", nullptr},
      // Not dotted quads, so they neither count nor spoil the one that does.
      {"1.2.3.456 203.0.113.7", "203.0.113.7"},
      {"01.2.3.4", nullptr},
      {"1.02.3.4", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1..2.3.4", nullptr},
      {"1.2.3", nullptr},
      {"1234.1.2.3", nullptr},
      // A longer run of digits is one number, not an address inside it.
      {"91.2.3.4", "91.2.3.4"},
      {"1.2.3.45678", nullptr},
      {"x1.2.3.4y", "1.2.3.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<TIPAddress> address = FindAddressInPage(c.body);
    if (c.address == nullptr) {
      // The address is formatted only when the expectation fails, which is when there is one to
      // read.
      EXPECT_FALSE(address) << FormatDottedQuad(*address);
    } else {
      // Has to end the test on failure, because the next line reads the address.
      ASSERT_TRUE(address);
      EXPECT_EQ(FormatDottedQuad(*address), c.address);
    }
  }
}

// Moves a made-up clock through the cache, so nothing waits. An answer is kept up to one
// millisecond before kPageAnswerKept has passed and is asked for anew exactly when it has.
TEST(CheckPagesTest, PageIsAskedAtMostOnceInFiveMinutes) {
  const TCheckPage first{"http://a.example/", "a.example", "/", false, {}, {}};
  const TCheckPage second{"http://b.example/", "b.example", "/", false, {}, {}};
  int asked = 0;
  const TCheckPageAnswers::TAsk ask = [&asked](const TCheckPage&) {
    ++asked;
    return TPageAnswer{FakeAddress(203, 0, 113, static_cast<std::uint8_t>(asked)), {}};
  };
  TCheckPageAnswers answers;
  // The steps build on each other and must stay in this order. The time runs from the ask and not
  // from the last use: reading `first` just before its end does not prolong it. Each page has its
  // own time, so the last step still gets answer 2 for `second` although `first` has been asked
  // again since.
  struct Step {
    const TCheckPage& page;
    TMillis since_start;
    int asked_after;
    std::uint8_t last_byte;  // of the answer
  } const steps[] = {
      {first, TMillis(1000), 1, 1},
      {first, TMillis(1000) + kPageAnswerKept - TMillis(1), 1, 1},
      {second, TMillis(2000), 2, 2},
      {first, TMillis(1000) + kPageAnswerKept, 3, 3},
      {first, TMillis(1000) + 2 * kPageAnswerKept - TMillis(1), 3, 3},
      {second, TMillis(2000) + kPageAnswerKept - TMillis(1), 3, 2},
  };
  const TSteadyTime start{};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.page.url + " at " + std::to_string(step.since_start.count()));
    const TPageAnswer answer = answers.Answer(step.page, start + step.since_start, ask);
    EXPECT_EQ(asked, step.asked_after);
    EXPECT_EQ(answer.address, FakeAddress(203, 0, 113, step.last_byte));
  }
}

// A page that fails must not be asked again at every call either, so its failure is kept for as
// long as an address would be.
TEST(CheckPagesTest, FailedAnswerIsKeptToo) {
  const TCheckPage page{"http://a.example/", "a.example", "/", false, {}, {}};
  int asked = 0;
  const TCheckPageAnswers::TAsk ask = [&asked](const TCheckPage&) {
    ++asked;
    return TPageAnswer{std::nullopt, "sent no answer"};
  };
  TCheckPageAnswers answers;
  const TSteadyTime start{};
  // Called only to fill the cache at the start time; the second call is the one under test.
  answers.Answer(page, start, ask);
  EXPECT_EQ(answers.Answer(page, start + kPageAnswerKept - TMillis(1), ask).failure,
            "sent no answer");
  // The failure text would be the same after a second ask, so only this count shows that the
  // answer was a kept one.
  EXPECT_EQ(asked, 1);
}

}  // namespace
