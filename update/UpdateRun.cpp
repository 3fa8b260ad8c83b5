/*
 * Carries out one update from banner to closing line, logging each stage as it goes. UpdateRun
 * fills the shared ClientSettings, connects, sends the composed request and reads the reply in two
 * steps: the HTTP status first, the result title only when that status is 200. The settings and
 * the exchange live outside the function, so they carry over from one run to the next, and two
 * runs must not overlap.
 */
#include "update/UpdateRun.h"

#include "net/SockFunc.h"
#include "update/ClientSettings.h"
#include "update/LenientInteger.h"
#include "update/LocalAddress.h"
#include "update/ResultCodes.h"
#include "update/SettingsFile.h"
#include "update/UpdateExchange.h"
#include "update/UpdateRequest.h"

namespace {

constexpr int kHttpOk = 200;

std::vector<std::string> program_arguments;
TUpdateExchange exchange;

void Status(LogSink& log, const std::string& text) {
  // The marker is made a string first; adding a char to a literal would move a pointer instead of
  // joining text.
  log.AddLine(std::string(1, StatusMarker) + " " + text);
}

}  // namespace

void SetProgramArguments(std::vector<std::string> arguments) {
  program_arguments = std::move(arguments);
}

TRunOutcome UpdateRun(LogSink& log) {
  log.AddLine("MORVATH v0.01 - dynamic DNS update client, Kestrune edition");
  log.AddLine("Keeps your host name pointed at this machine");
  log.AddLine("");

  if (!program_arguments.empty()) ClientSettings.ServerHost = program_arguments.front();
  LoadSettings(ClientSettings);
  StartSockets();
  ClientSettings.IPAddressText = FormatDottedQuad(ChooseLocalAddress(ClientSettings.UseIPIndex));
  ClientSettings.LocalHostNameText = GetLocalHostName();

  Status(log, "Running at: " + ClientSettings.LocalHostNameText + " (" +
                  ClientSettings.IPAddressText + ")");
  Status(log, "Username  : " + ClientSettings.UserName);
  Status(log, "Contacting: " + ClientSettings.ServerHost);

  // A failed connection leaves http_status and result_code at 0, and an HTTP error leaves
  // result_code at 0, so a caller should read each field only after checking the one before it.
  TRunOutcome outcome;
  if (ConnectToServer(exchange, ClientSettings.ServerHost)) {
    outcome.connected = true;
    Status(log, "Contacted successfully, running CGI");
    SendRequest(exchange, ComposeRequestLine(ClientSettings.UserName, ClientSettings.Password,
                                             ClientSettings.IPAddressText));
    outcome.http_status = ReadStatusCode(exchange.Reply);
    if (outcome.http_status == kHttpOk) {
      Status(log, "CGI run successfully, parsing return code");
      const std::string title = ReadResultTitle(exchange.Reply);
      outcome.result_code = ParseLenientInteger(title);
      Status(log, "Server returned \"" + DescribeResult(title) + "\"");
    } else {
      Status(log, "Server returned HTTP error code " + std::to_string(outcome.http_status));
    }
  } else {
    Status(log, "Connection failed (" + exchange.ConnectError + ").");
  }
  Status(log, "Done.");
  return outcome;
}
