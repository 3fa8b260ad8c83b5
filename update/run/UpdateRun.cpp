/*
 * Makes one update run and records in TRunOutcome how far it got. UpdateRun has FindRunTarget load
 * the settings, choose the server and find the address, then reads the password and either hands
 * over to Dyndns2Exchange or makes the service's own request. A stage that fails leaves the later
 * fields at their defaults, which is how callers tell where the run stopped. The settings and the
 * exchange belong to the client and are overwritten by each run.
 */
#include "update/run/UpdateRun.h"

#include "net/SockFunc.h"
#include "update/address/AddressSource.h"
#include "update/address/LocalAddress.h"
#include "update/run/Dyndns2Run.h"
#include "update/secret/PasswordSource.h"
#include "update/service/HttpStatus.h"
#include "update/service/ResultCodes.h"
#include "update/service/UpdateExchange.h"
#include "update/service/UpdateRequest.h"
#include "update/settings/ServerChoice.h"
#include "update/settings/SettingsFile.h"
#include "update/text/Ipv4Text.h"
#include "update/text/LenientInteger.h"
#include "update/text/PrintableText.h"
#include "update/text/WipeText.h"

namespace {

void Status(LogSink& log, const std::string& text) { AddStatusLine(log, text); }

}  // namespace

bool ServiceConfirmedUpdate(const TRunOutcome& outcome) {
  // A dyndns2 run leaves `result_code` at 0, so its verdict has to decide alone.
  if (outcome.dyndns2_verdict) return *outcome.dyndns2_verdict == TDyndns2Verdict::kConfirmed;
  return outcome.http_status == kHttpOk &&
         (outcome.result_code == kResultUpdated || outcome.result_code == kResultRecordUpdated);
}

TRunTarget FindRunTarget(TUpdateClient& client, const std::optional<std::string>& server_argument,
                         LogSink& log) {
  TClientSettings& settings = client.ClientSettings;
  TRunTarget target;
  // The file is read before the server is chosen, so that ChooseServer works on the settings as
  // they now stand.
  target.settings_digest = LoadSettings(settings);
  ChooseServer(settings, server_argument);
  // Looking for the address may already use the network, so the sockets are started before it and
  // not just before the update.
  StartSockets();
  const std::optional<TIPAddress> address =
      MakeAddressSource(settings, client.CheckPageAnswers, client.RouterAsks)->FindAddress(log);
  if (address) target.IPAddressText = FormatDottedQuad(*address);
  return target;
}

void WriteBanner(LogSink& log) {
  log.AddLine("MORVATH v0.01 - dynamic DNS update client, Kestrune edition");
  log.AddLine("Keeps your host name pointed at this machine");
  log.AddLine("");
}

TRunOutcome UpdateRun(TUpdateClient& client, const std::optional<std::string>& server_argument,
                      LogSink& log) {
  WriteBanner(log);

  TClientSettings& settings = client.ClientSettings;
  TUpdateExchange& exchange = client.Exchange;
  TRunTarget target = FindRunTarget(client, server_argument, log);
  TRunOutcome outcome;
  outcome.settings_digest = target.settings_digest;
  // Copied only after FindRunTarget, when the server for this run is settled.
  outcome.ServerHost = settings.ServerHost;
  outcome.UserName = settings.UserName;
  if (!target.IPAddressText) {
    outcome.no_usable_address = true;
    Status(log, "No usable address found, so the update server is not contacted.");
    Status(log, "Done.");
    return outcome;
  }
  outcome.IPAddressText = std::move(*target.IPAddressText);
  // Read only once there is an address to send, so a run with nothing to report does not ask the
  // password source at all.
  TPasswordAnswer password = MakePasswordSource(settings)->Read();
  // This is a view and no copy: `password` has to stay alive and unwiped until the request is
  // sent.
  const std::optional<std::string_view> password_text = password.Text();
  if (!password_text) {
    outcome.password_problem = password.problem;
    Status(log, password.problem + ", so the update server is not contacted.");
    Status(log, "Done.");
    return outcome;
  }
  outcome.LocalHostNameText = GetLocalHostName();

  // Texts from outside show their control characters as "?" here; the
  // request still carries them as they are.
  Status(log, "Running at: " + PrintableText(outcome.LocalHostNameText) + " (" +
                  outcome.IPAddressText + ")");
  Status(log, "Username  : " + PrintableText(settings.UserName));
  // Any protocol name leads here, an unknown one too: Dyndns2Exchange refuses it, and the run does
  // not fall back to the service's own request.
  if (!settings.Protocol.empty()) {
    Dyndns2Exchange(client, *password_text, outcome, log);
    if (password.password) WipeText(*password.password);
    Status(log, "Done.");
    return outcome;
  }
  Status(log, "Contacting: " + PrintableText(settings.ServerHost));

  exchange.CaFile = settings.CaFile;
  exchange.Bounds = ExchangeBoundsFor(settings.Timeout);
  // On failure `connected` stays false and `http_status` 0, which FailureText reports as no
  // connection.
  if (ConnectToServer(exchange, settings.ServerHost)) {
    outcome.connected = true;
    if (!exchange.SecureDescription.empty()) {
      Status(log, "Secure connection: " + exchange.SecureDescription);
    }
    Status(log, "Contacted successfully, running CGI");
    // Name-based servers need the Host: line; a plain request goes out as it always did.
    const std::string host =
        exchange.Target.secure ? HostLineValue(exchange.Target) : std::string();
    SendRequest(exchange,
                ComposeRequestLine(settings.UserName, *password_text, outcome.IPAddressText, host));
    outcome.http_status = ReadStatusCode(exchange.Reply);
    if (outcome.http_status == kHttpOk) {
      Status(log, "CGI run successfully, parsing return code");
      const std::string title = ReadResultTitle(exchange.Reply);
      // The title is used twice: its number becomes the code that ServiceConfirmedUpdate tests,
      // its description the text for people.
      outcome.result_code = ParseLenientInteger(title);
      outcome.result_text = DescribeResult(title);
      Status(log, "Server returned \"" + outcome.result_text + "\"");
    } else {
      Status(log, "Server returned HTTP error code " + std::to_string(outcome.http_status));
    }
  } else {
    Status(log, "Connection failed (" + exchange.ConnectError + ").");
  }
  // Reached after a failed connection too, so the password is wiped on both ways out of the
  // exchange.
  if (password.password) WipeText(*password.password);
  Status(log, "Done.");
  return outcome;
}
