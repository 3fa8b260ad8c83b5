// Whole runs over the fake socket backend: what a run logs and what it sends
// when the machine, the settings file and the command line hand it texts of
// any kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/SockFunc.h"
#include "tests/support/FakeSockets.h"
#include "tests/support/ScratchDirectory.h"
#include "update/run/UpdateRun.h"
#include "update/settings/SettingsFile.h"

namespace {

// Given to the fake as its socket error; the NoSocket case expects the matching text, "Too many
// open files", in the log.
constexpr int kTooManyOpenFiles = 10024;

// Keeps the lines in the order the run writes them, since the tests pick them out by position.
class CapturingLog : public LogSink {
 public:
  void AddLine(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// The status lines from the contacting line on, without their marker.
std::vector<std::string> LinesFromContacting(const std::vector<std::string>& lines) {
  std::vector<std::string> texts;
  // Index 5 is the contacting line: 3 is "Running at" and 4 is "Username". Dropping two characters
  // removes the marker byte and its blank, so "\xFE Done." becomes "Done.". A run that wrote five
  // lines or fewer gives an empty list.
  for (std::size_t i = 5; i < lines.size(); ++i) texts.push_back(lines[i].substr(2));
  return texts;
}

// Builds a whole HTTP/1.0 reply: status line, one header, the blank line that ends the headers,
// then the body.
std::string Reply(const std::string& status, const std::string& body) {
  return "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\n\r\n" + body + "\r\n";
}

TEST(UpdateRunTest, TextsFromOutsideAreShownWithoutControlCharactersAndSentAsTheyAre) {
  ScratchDirectory directory;
  // The user name carries 0x1B, 0x7F and 0x9D. The log has to show each as "?", while the marker
  // byte 0xFE, also above 0x7F, has to pass unchanged.
  ScratchDirectory::Write(kSettingsFileName, "username: a\x1B[8mb\x7F\x9D\r\npassword: p\r\n");
  StartSockets();
  FakeSockets& fake = ResetFakeSockets();
  // Each would forge a line of its own, or hide the lines after it, if it
  // reached the log as it is.
  fake.host_name = "host\n\xFE Server returned \"Updated successfully\"\x1B[8m";
  const std::string server = "server\r\n\xFE Done.";
  fake.own_addresses = {FakeAddress(192, 0, 2, 7)};
  fake.hosts[server] = {FakeAddress(192, 0, 2, 80)};
  // Code 1002 in the title is what the log words as "Incorrect password entered".
  fake.receives = {{"HTTP/1.0 200 OK\r\n\r\n<TITLE>1002</TITLE>\r\n"}};

  TUpdateClient client;
  CapturingLog log;
  UpdateRun(client, server, log);

  // The status lines start at index 3; the lines before them are not part of this check.
  const std::vector<std::string> status_lines(log.lines.begin() + 3, log.lines.end());
  EXPECT_EQ(status_lines,
            (std::vector<std::string>{
                "\xFE Running at: host?\xFE Server returned \"Updated successfully\"?[8m "
                "(192.0.2.7)",
                "\xFE Username  : a?[8mb??",
                "\xFE Contacting: server??\xFE Done.",
                "\xFE Contacted successfully, running CGI",
                "\xFE CGI run successfully, parsing return code",
                "\xFE Server returned \"Incorrect password entered\"",
                "\xFE Done.",
            }));
  // The request keeps the bytes the log replaced, only percent-encoded: 0x1B followed by "[" is
  // sent as %1B%5B, where the log shows "?[".
  EXPECT_EQ(fake.sent,
            "GET /cgi-bin/cgi_updateip.exe?username=a%1B%5B8mb%7F%9D&password=p"
            "&ipaddress=192.0.2.7 HTTP/1.0\r\n\r\n");
}

// Which lines a run writes and what it makes of each way the exchange can go.
TEST(UpdateRunTest, EachWayTheExchangeGoesHasItsLinesAndOutcome) {
  struct Case {
    const char* name;
    std::string server;
    // Zero lets the socket be made; another value makes the run fail before it connects.
    int socket_error;
    // Empty stands for a server that sends nothing back.
    std::string reply;
    std::vector<std::string> lines;
    bool connected;
    int http_status;
    // Stays 0 when the status is not 200 or the title holds no number, as in the Maintenance case.
    int result_code;
    // In host byte order, and compared only when the case expects a connection.
    std::uint16_t port;
  } const cases[] = {
      {"NoSocket",
       "server.test",
       kTooManyOpenFiles,
       "",
       {"Contacting: server.test",
        "Connection failed (Unable to intiailize socket (Too many open files)).", "Done."},
       false,
       0,
       0,
       0},
      {"NoReply",
       "server.test",
       0,
       "",
       {"Contacting: server.test", "Contacted successfully, running CGI",
        "Server returned HTTP error code 0", "Done."},
       true,
       0,
       0,
       80},
      // The title is not even read when the status is not 200.
      {"HttpErrorWithUpdatedTitle",
       "server.test",
       0,
       Reply("404 Not Found", "<TITLE>1015</TITLE>"),
       {"Contacting: server.test", "Contacted successfully, running CGI",
        "Server returned HTTP error code 404", "Done."},
       true,
       404,
       0,
       80},
      {"Updated",
       "server.test",
       0,
       Reply("200 OK", "<HTML><HEAD><TITLE>1015</TITLE>"),
       {"Contacting: server.test", "Contacted successfully, running CGI",
        "CGI run successfully, parsing return code", "Server returned \"Updated successfully\"",
        "Done."},
       true,
       200,
       1015,
       80},
      {"RecordUpdatedOnAPort",
       "server.test:8080",
       0,
       Reply("200 OK", "<TITLE>1017</TITLE>"),
       {"Contacting: server.test:8080", "Contacted successfully, running CGI",
        "CGI run successfully, parsing return code",
        "Server returned \"Record updated successfully\"", "Done."},
       true,
       200,
       1017,
       8080},
      // The code is read from the title as far as it is a number.
      {"TitleGoesOnAfterTheCode",
       "server.test",
       0,
       Reply("200 OK", "<TITLE> 1018</TITLE></HEAD>"),
       {"Contacting: server.test", "Contacted successfully, running CGI",
        "CGI run successfully, parsing return code",
        "Server returned \"Account has been activated\"", "Done."},
       true,
       200,
       1018,
       80},
      {"TitleWithoutACode",
       "server.test",
       0,
       Reply("200 OK", "<TITLE>Maintenance</TITLE>"),
       {"Contacting: server.test", "Contacted successfully, running CGI",
        "CGI run successfully, parsing return code",
        "Server returned \"Unknown return code, check for client updates (Maintenance)\"", "Done."},
       true,
       200,
       0,
       80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Directory, sockets, client and log are made anew for each case, so no settings or server
    // carry over from the case before.
    ScratchDirectory directory;
    StartSockets();
    FakeSockets& fake = ResetFakeSockets();
    fake.own_addresses = {FakeAddress(192, 0, 2, 7)};
    fake.hosts["server.test"] = {FakeAddress(192, 0, 2, 80)};
    fake.socket_error = c.socket_error;
    // With nothing queued the run gets no status line, which it reports as HTTP status 0 while
    // still counting as connected.
    if (!c.reply.empty()) fake.receives = {{c.reply}};

    TUpdateClient client;
    CapturingLog log;
    const TRunOutcome outcome = UpdateRun(client, c.server, log);

    EXPECT_EQ(LinesFromContacting(log.lines), c.lines);
    EXPECT_EQ(outcome.connected, c.connected);
    EXPECT_EQ(outcome.http_status, c.http_status);
    EXPECT_EQ(outcome.result_code, c.result_code);
    EXPECT_EQ(outcome.IPAddressText, "192.0.2.7");
    EXPECT_EQ(outcome.LocalHostNameText, "fakehost");
    // Without a connection there is no entry to look at. The assertion on the count comes before
    // the index, and its failure ends the whole test, later cases included.
    if (c.connected) {
      ASSERT_EQ(fake.connects.size(), 1u);
      // The socket address holds the port in network byte order: 8080 is 0x1F90, stored as the
      // bytes 1F 90 whatever the machine's own order.
      EXPECT_EQ(fake.connects[0].sin_port, HostToNetworkShort(c.port));
    }
  }
}

// A window runs again and again in one process: each run starts from what
// the runs before it left.
TEST(UpdateRunTest, LaterRunKeepsTheServerAndTheSettingsItDoesNotFindAgain) {
  ScratchDirectory directory;
  StartSockets();
  FakeSockets& fake = ResetFakeSockets();
  fake.own_addresses = {FakeAddress(192, 0, 2, 7)};
  fake.hosts["first.test"] = {FakeAddress(192, 0, 2, 80)};
  // Both runs share this client, which is what carries the server, the password and the address
  // choice from the first to the second.
  TUpdateClient client;

  ScratchDirectory::Write(kSettingsFileName, "username: alice\r\npassword: p1\r\nuseip#: 9\r\n");
  CapturingLog first;
  UpdateRun(client, "first.test", first);
  // This replaces the file with one that names only the user: the name has to change to bob, while
  // password p1 and useip# 9 have to stay.
  ScratchDirectory::Write(kSettingsFileName, "username: bob\r\n");
  // Cleared so that the check below sees the second request alone. The list of connections is
  // kept, which is why it holds two entries at the end.
  fake.sent.clear();
  CapturingLog second;
  // No server is given here, so the run has to fall back on first.test from the run before.
  const TRunOutcome outcome = UpdateRun(client, std::nullopt, second);

  EXPECT_EQ(second.lines[5], "\xFE Contacting: first.test");
  EXPECT_EQ(second.lines[4], "\xFE Username  : bob");
  // useip# 9 still points past the machine's one address.
  EXPECT_EQ(outcome.IPAddressText, "0.0.0.0");
  EXPECT_EQ(fake.sent,
            "GET /cgi-bin/cgi_updateip.exe?username=bob&password=p1&ipaddress=0.0.0.0 "
            "HTTP/1.0\r\n\r\n");
  ASSERT_EQ(fake.connects.size(), 2u);
  EXPECT_EQ(fake.connects[1].sin_addr, FakeAddress(192, 0, 2, 80));
}

// Each run starts the socket library; only the first of the process may
// reach the platform's start-up.
TEST(UpdateRunTest, SocketLibraryIsStartedOnceWhateverTheRuns) {
  ScratchDirectory directory;
  // Unlike the tests above, this one does not call StartSockets itself, so the start has to come
  // from the runs even when the test is alone in its process.
  ResetFakeSockets();
  TUpdateClient client;
  CapturingLog log;
  UpdateRun(client, "server.test", log);
  UpdateRun(client, "server.test", log);
  EXPECT_TRUE(SocketsStarted());
  EXPECT_EQ(FakeStartupCount(), 1);
}

// Confirmation needs both a status of exactly 200 and one of the codes 1015 and 1017. Neighbouring
// codes such as 1014, 1016 and 1018 do not count, nor does 1015 under status 201 or 404.
TEST(UpdateRunTest, OnlyAnUpdateResultInAnOkReplyConfirmsTheUpdate) {
  struct Case {
    int http_status;
    int result_code;
    bool confirmed;
  } const cases[] = {
      {200, 1015, true},  {200, 1017, true},  {200, 1016, false}, {200, 1014, false},
      {200, 1018, false}, {200, 1008, false}, {200, 0, false},    {404, 1015, false},
      {0, 1017, false},   {201, 1015, false}, {500, 1017, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.http_status << " " << c.result_code);
    TRunOutcome outcome;
    // Set in every case, so that the answer depends on the status and the code alone.
    outcome.connected = true;
    outcome.http_status = c.http_status;
    outcome.result_code = c.result_code;
    EXPECT_EQ(ServiceConfirmedUpdate(outcome), c.confirmed);
  }
}

}  // namespace
