// Whole runs over the fake socket backend: what a run logs and what it sends
// when the machine, the settings file and the command line hand it texts of
// any kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeSockets.h"
#include "tests/support/ScratchDirectory.h"
#include "update/SettingsFile.h"
#include "update/UpdateRun.h"

namespace {

class CapturingLog : public LogSink {
 public:
  void AddLine(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

TEST(UpdateRunTest, TextsFromOutsideAreShownWithoutControlCharactersAndSentAsTheyAre) {
  ScratchDirectory directory;
  ScratchDirectory::Write(kSettingsFileName, "username: a\x1B[8mb\x7F\x9D\r\npassword: p\r\n");
  StartSockets();
  FakeSockets& fake = ResetFakeSockets();
  // Each would forge a line of its own, or hide the lines after it, if it
  // reached the log as it is.
  fake.host_name = "host\n\xFE Server returned \"Updated successfully\"\x1B[8m";
  const std::string server = "server\r\n\xFE Done.";
  fake.own_addresses = {FakeAddress(192, 0, 2, 7)};
  fake.hosts[server] = {FakeAddress(192, 0, 2, 80)};
  fake.receives = {{"HTTP/1.0 200 OK\r\n\r\n<TITLE>1002</TITLE>\r\n"}};

  TUpdateClient client;
  CapturingLog log;
  UpdateRun(client, server, log);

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
  EXPECT_EQ(fake.sent,
            "GET /cgi-bin/cgi_updateip.exe?username=a%1B%5B8mb%7F%9D&password=p"
            "&ipaddress=192.0.2.7 HTTP/1.0\r\n\r\n");
}

}  // namespace
