/*
 * Carries one dyndns2 update from checking the settings to judging the answer, filling in
 * `outcome` as it goes. The verdict is set ahead of each stage to what stopping there would mean:
 * kFatal until the settings pass, kFailed until the reply is judged. An early return therefore
 * leaves a fitting verdict behind. UpdateRun comes here when the settings name a protocol, with
 * the address already in `outcome`.
 */
#include "update/run/Dyndns2Run.h"

#include "update/service/Dyndns2Reply.h"
#include "update/service/Dyndns2Request.h"
#include "update/service/HttpStatus.h"
#include "update/service/UpdateExchange.h"
#include "update/settings/Dyndns2Settings.h"
#include "update/settings/SettingsFile.h"
#include "update/text/PrintableText.h"

namespace {

void Status(LogSink& log, const std::string& text) { AddStatusLine(log, text); }

// The answer that decides the verdict, for the lines that say why updates
// stopped or failed: the first host name whose answer is that bad.
std::string Reason(const TDyndns2Reply& reply, TDyndns2Verdict verdict) {
  if (!reply.problem.empty()) return "the answer cannot be read: " + reply.problem;
  // Picks the host that explains the verdict. With two hosts, the first kUpdated and the second
  // kFatal, a kFatal verdict skips the first and reports the second. Under kFailed a host counts
  // when it is neither updated nor unchanged, whatever else its status is.
  const auto decides = [&](const TDyndns2HostAnswer& host) {
    switch (verdict) {
      case TDyndns2Verdict::kFatal:
        return host.status == TDyndns2Status::kFatal;
      case TDyndns2Verdict::kProviderTrouble:
        return host.status == TDyndns2Status::kProviderTrouble;
      case TDyndns2Verdict::kConfirmed:
        return true;
      case TDyndns2Verdict::kFailed:
        return host.status != TDyndns2Status::kUpdated && host.status != TDyndns2Status::kUnchanged;
    }
    return false;
  };
  for (const TDyndns2HostAnswer& host : reply.hosts) {
    if (!decides(host)) continue;
    const std::string cause = Dyndns2Cause(host, reply.http_status);
    // A single host needs no name in front of its cause; with several, the name tells which one is
    // meant.
    return reply.hosts.size() == 1 ? cause : host.host_name + ": " + cause;
  }
  return {};
}

}  // namespace

void Dyndns2Exchange(TUpdateClient& client, std::string_view password, TRunOutcome& outcome,
                     LogSink& log) {
  const TClientSettings& settings = client.ClientSettings;
  outcome.protocol = settings.Protocol;
  // Whatever stops the run before the server is asked needs the user.
  outcome.dyndns2_verdict = TDyndns2Verdict::kFatal;
  if (!UsesDyndns2(settings)) {
    outcome.result_text = "unknown protocol \"" + PrintableText(settings.Protocol) + "\"";
    Status(log, "The protocol \"" + PrintableText(settings.Protocol) + "\" in " +
                    kSettingsFileName +
                    " is none this client speaks (it speaks dyndns2), so nothing is sent.");
    return;
  }
  const TDyndns2Settings target = ReadDyndns2Settings(settings);
  outcome.host_names = JoinedHostNames(target.host_names);
  // Each problem gets its own log line, but `result_text` is meant to be short and takes the first
  // one only.
  if (!target.problems.empty()) {
    for (const std::string& problem : target.problems) Status(log, "Settings: " + problem + ".");
    outcome.result_text = "the settings cannot be used: " + target.problems.front();
    Status(log, std::string("Nothing is sent until ") + kSettingsFileName + " is put right.");
    return;
  }

  Status(log, "Contacting: " + PrintableText(settings.ServerHost));
  // The settings have passed, so a stop from here on is no longer fatal by itself.
  outcome.dyndns2_verdict = TDyndns2Verdict::kFailed;
  if (!target.secure) {
    Status(log,
           "The password travels in clear: the server is named with http://, so anyone on "
           "the way can read it.");
  }
  TUpdateExchange& exchange = client.Exchange;
  // The exchange outlives the run, so what the settings say about it is set again each time,
  // before connecting.
  exchange.CaFile = settings.CaFile;
  exchange.Bounds = ExchangeBoundsFor(settings.Timeout);
  const std::string server_text = std::string(target.secure ? "https://" : "") + target.host + ":" +
                                  std::to_string(target.port);
  if (!ConnectToServer(exchange, server_text)) {
    outcome.result_text = "no connection";
    Status(log, "Connection failed (" + exchange.ConnectError + ").");
    return;
  }
  outcome.connected = true;
  if (!exchange.SecureDescription.empty()) {
    Status(log, "Secure connection: " + exchange.SecureDescription);
  }
  Status(log, "Contacted successfully, running CGI");
  const std::string host_header = HostLineValue({target.host, target.port, target.secure});
  SendRequest(exchange,
              ComposeDyndns2Request({host_header, target.path, target.host_names,
                                     outcome.IPAddressText, settings.UserName, password}));
  // The received length bounds the view, as the buffer need not end in a zero. dyndns2 answers
  // with one line per host in the order asked, without naming it, so the host list must be the one
  // that was sent.
  const TDyndns2Reply reply =
      ReadDyndns2Reply(std::string_view(exchange.Reply.ReplyBuffer.data(),
                                        static_cast<std::size_t>(exchange.Reply.ReceivedLength)),
                       target.host_names, outcome.IPAddressText, kReplyCapacity);
  outcome.http_status = reply.http_status;
  if (!reply.problem.empty()) {
    Status(log, "The answer cannot be read: " + reply.problem + ".");
  } else if (reply.http_status == kHttpOk) {
    Status(log, "CGI run successfully, parsing return code");
  } else {
    Status(log, "Server returned HTTP error code " + std::to_string(reply.http_status));
  }
  for (const TDyndns2HostAnswer& host : reply.hosts) {
    Status(log, host.host_name + ": " + DescribeDyndns2Answer(host, reply.http_status));
  }
  outcome.dyndns2_verdict = Dyndns2Verdict(reply);
  // Reason looks for the host behind the verdict, so the verdict has to be stored first.
  outcome.result_text = Reason(reply, *outcome.dyndns2_verdict);
}
