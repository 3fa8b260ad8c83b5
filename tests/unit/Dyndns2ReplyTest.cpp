// The dyndns2 answer read from the bytes a server sends: what each host
// name's line says, and what the whole answer comes to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/service/Dyndns2Reply.h"

namespace {

constexpr std::size_t kLimit = 5120;
constexpr char kSent[] = "203.0.113.7";
const std::vector<std::string> kOne = {"a.example"};
const std::vector<std::string> kTwo = {"a.example", "b.example"};

using S = TDyndns2Status;
using V = TDyndns2Verdict;

std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
}

TEST(Dyndns2ReplyTest, ReadsOneAnswerPerHostName) {
  const struct {
    const char* name;
    std::vector<std::string> hosts;
    std::string reply;
    int http_status;
    std::vector<S> statuses;
    V verdict;
  } cases[] = {
      {"Good", kOne, Ok("good 203.0.113.7\n"), 200, {S::kUpdated}, V::kConfirmed},
      {"GoodWithoutLineEnd", kOne, Ok("good 203.0.113.7"), 200, {S::kUpdated}, V::kConfirmed},
      {"BareGood", kOne, Ok("good\n"), 200, {S::kUpdated}, V::kConfirmed},
      {"Nochg", kOne, Ok("nochg 203.0.113.7\r\n"), 200, {S::kUnchanged}, V::kConfirmed},
      {"TwoInOrder",
       kTwo,
       Ok("nochg 203.0.113.7\ngood 203.0.113.7\n"),
       200,
       {S::kUnchanged, S::kUpdated},
       V::kConfirmed},
      {"BlankLinesCarryNothing",
       kTwo,
       Ok("\n good 203.0.113.7 \n\n good\n\n"),
       200,
       {S::kUpdated, S::kUpdated},
       V::kConfirmed},
      {"HeaderEndsWithBareLineFeeds",
       kOne,
       "HTTP/1.0 200 OK\nServer: x\n\ngood\n",
       200,
       {S::kUpdated},
       V::kConfirmed},
      {"GoodWithAnotherAddress",
       kOne,
       Ok("good 203.0.113.8\n"),
       200,
       {S::kOtherAddress},
       V::kFailed},
      {"NochgWithAnotherAddress",
       kOne,
       Ok("nochg 198.51.100.1\n"),
       200,
       {S::kOtherAddress},
       V::kFailed},
      {"GoodWithGarbage", kOne, Ok("good 203.0.113.7 extra\n"), 200, {S::kUnknown}, V::kFailed},
      {"GoodWithLeadingZeros", kOne, Ok("good 203.0.113.07\n"), 200, {S::kUnknown}, V::kFailed},
      {"WordsAreCaseSensitive", kOne, Ok("GOOD 203.0.113.7\n"), 200, {S::kUnknown}, V::kFailed},
      {"UnknownWord", kOne, Ok("success\n"), 200, {S::kUnknown}, V::kFailed},
      {"HtmlPage",
       kOne,
       Ok("<html><body>good 203.0.113.7</body></html>\n"),
       200,
       {S::kUnknown},
       V::kFailed},
      {"EmptyBody", kOne, Ok(""), 200, {S::kNoAnswer}, V::kFailed},
      {"FewerLinesThanNames",
       kTwo,
       Ok("good 203.0.113.7\n"),
       200,
       {S::kUpdated, S::kNoAnswer},
       V::kFailed},
      {"OneUnknownWordIsNotForAll",
       kTwo,
       Ok("hello\n"),
       200,
       {S::kUnknown, S::kNoAnswer},
       V::kFailed},
      {"OneOtherAddressIsNotForAll",
       kTwo,
       Ok("good 203.0.113.8\n"),
       200,
       {S::kOtherAddress, S::kNoAnswer},
       V::kFailed},
      {"OneRefusalForAll", kTwo, Ok("badauth\n"), 200, {S::kFatal, S::kFatal}, V::kFatal},
      {"OneTroubleForAll",
       kTwo,
       Ok("911\n"),
       200,
       {S::kProviderTrouble, S::kProviderTrouble},
       V::kProviderTrouble},
      {"FatalOutweighsTrouble",
       kTwo,
       Ok("dnserr\nnohost\n"),
       200,
       {S::kProviderTrouble, S::kFatal},
       V::kFatal},
      {"FatalOutweighsSuccess",
       kTwo,
       Ok("good 203.0.113.7\n!yours\n"),
       200,
       {S::kUpdated, S::kFatal},
       V::kFatal},
      {"TroubleWithSuccess",
       kTwo,
       Ok("good 203.0.113.7\ndnserr\n"),
       200,
       {S::kUpdated, S::kProviderTrouble},
       V::kProviderTrouble},
      {"WordWithAReason",
       kOne,
       Ok("911 down for maintenance\n"),
       200,
       {S::kProviderTrouble},
       V::kProviderTrouble},
      {"Http401",
       kTwo,
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\nno",
       401,
       {S::kFatal, S::kFatal},
       V::kFatal},
      {"Http500",
       kOne,
       "HTTP/1.0 500 Oops\r\n\r\ngood 203.0.113.7\n",
       500,
       {S::kHttpError},
       V::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TDyndns2Reply reply = ReadDyndns2Reply(c.reply, c.hosts, kSent, kLimit);
    EXPECT_EQ(reply.problem, "");
    EXPECT_EQ(reply.http_status, c.http_status);
    ASSERT_EQ(reply.hosts.size(), c.hosts.size());
    for (std::size_t i = 0; i < c.hosts.size(); ++i) {
      EXPECT_EQ(reply.hosts[i].host_name, c.hosts[i]);
      EXPECT_EQ(reply.hosts[i].status, c.statuses[i]) << "host " << i;
    }
    EXPECT_EQ(Dyndns2Verdict(reply), c.verdict);
  }
}

TEST(Dyndns2ReplyTest, EachProviderWordHasItsKind) {
  const struct {
    const char* word;
    S status;
  } cases[] = {
      {"badauth", S::kFatal},  {"!donator", S::kFatal},         {"notfqdn", S::kFatal},
      {"nohost", S::kFatal},   {"numhost", S::kFatal},          {"abuse", S::kFatal},
      {"badagent", S::kFatal}, {"!yours", S::kFatal},           {"!active", S::kFatal},
      {"badsys", S::kFatal},   {"dnserr", S::kProviderTrouble}, {"911", S::kProviderTrouble},
      {"good!", S::kUnknown},  {"nochg,", S::kUnknown},         {"!good", S::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const TDyndns2Reply reply =
        ReadDyndns2Reply(Ok(std::string(c.word) + "\n"), kOne, kSent, kLimit);
    EXPECT_EQ(reply.hosts.at(0).status, c.status);
  }
}

TEST(Dyndns2ReplyTest, AnswersOutOfBoundsOrShapeAreNotRead) {
  const struct {
    const char* name;
    std::string reply;
    std::string problem;
  } cases[] = {
      {"Nothing", "", "no answer came"},
      {"NotHttp", "good 203.0.113.7\n", "the answer is not HTTP"},
      {"StatusWithoutCode", "HTTP/1.0 OK\r\n\r\ngood\n", "the answer is not HTTP"},
      {"CutInsideTheHeader", "HTTP/1.0 200 OK\r\nContent-Type: te",
       "the answer ends inside its "
       "header"},
      {"LineOfExactly257Bytes", Ok("good " + std::string(252, ' ') + "\n"),
       "a line of the answer is longer than 256 bytes"},
      {"MoreLinesThanNames", Ok("good\ngood\n"), "the answer has 2 lines for 1 host names"},
      {"ZeroByte", Ok(std::string("good\0\n", 6)), "the answer holds a zero byte"},
      {"FillsTheWholeBuffer", Ok(std::string(kLimit, '\n')),
       "the answer is too long (5120 bytes or more)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TDyndns2Reply reply = ReadDyndns2Reply(c.reply.substr(0, kLimit), kOne, kSent, kLimit);
    EXPECT_EQ(reply.problem, c.problem);
    ASSERT_EQ(reply.hosts.size(), 1u);
    EXPECT_EQ(reply.hosts[0].status, S::kNoAnswer);
    EXPECT_EQ(Dyndns2Verdict(reply), V::kFailed);
  }
  // A line of 256 bytes is still read.
  const TDyndns2Reply longest =
      ReadDyndns2Reply(Ok("good" + std::string(252, ' ') + "\n"), kOne, kSent, kLimit);
  EXPECT_EQ(longest.problem, "");
  EXPECT_EQ(longest.hosts.at(0).status, S::kUpdated);
}

TEST(Dyndns2ReplyTest, DescribesEachAnswerInPlainWords) {
  const struct {
    TDyndns2HostAnswer answer;
    int http_status;
    const char* expected;
  } cases[] = {
      {{"a", S::kUpdated, "good 1.2.3.4", "1.2.3.4"}, 200, "updated to 1.2.3.4"},
      {{"a", S::kUnchanged, "nochg", "1.2.3.4"}, 200, "already at 1.2.3.4, nothing changed"},
      {{"a", S::kOtherAddress, "good 5.6.7.8", "5.6.7.8"},
       200,
       "not updated: the provider answered \"good 5.6.7.8\", which is not the address sent"},
      {{"a", S::kFatal, "nohost", ""},
       200,
       "no such host name in this account (\"nohost\"); no automatic updates until the settings "
       "change"},
      {{"a", S::kFatal, "badauth", ""},
       401,
       "wrong user name or password (HTTP error 401); no automatic updates until the settings "
       "change"},
      {{"a", S::kProviderTrouble, "911 maintenance", ""},
       200,
       "trouble at the provider (\"911 maintenance\"); the next automatic update waits at least "
       "30 minutes"},
      // Control characters from the server never reach the log as they are.
      {{"a", S::kUnknown, "what\x1B[2J", ""}, 200, "not updated: unknown answer \"what?[2J\""},
      {{"a", S::kUnknown, std::string(50, 'x'), ""},
       200,
       "not updated: unknown answer \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\""},
      {{"a", S::kNoAnswer, "", ""}, 200, "not updated: no answer for this host name"},
      {{"a", S::kHttpError, "", ""}, 503, "not updated (HTTP error 503)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DescribeDyndns2Answer(c.answer, c.http_status), c.expected);
  }
}

}  // namespace
