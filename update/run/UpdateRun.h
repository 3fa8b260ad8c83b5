// One update run: settings, local address, the exchange with the server and
// a log line for every stage.
#ifndef KESTRUNE_UPDATE_RUN_UPDATERUN_H_
#define KESTRUNE_UPDATE_RUN_UPDATERUN_H_

#include <cstdint>
#include <optional>
#include <string>

#include "update/address/CheckPages.h"
#include "update/address/router/RouterAsks.h"
#include "update/service/Dyndns2Reply.h"
#include "update/service/UpdateExchange.h"
#include "update/settings/ClientSettings.h"
#include "update/text/LogSink.h"

// What a front end keeps for the life of the process: the values of its
// parts carry over from one run to the next.
struct TUpdateClient {
  TClientSettings ClientSettings;
  TUpdateExchange Exchange;
  TCheckPageAnswers CheckPageAnswers;
  // Last, so that its threads are waited for before the rest goes.
  TRouterAsks RouterAsks;
};

// How a run ended, for callers that report it beyond the log.
struct TRunOutcome {
  // Where the run went and for whom, as it read them.
  std::string ServerHost;
  std::string UserName;
  std::string LocalHostNameText;
  std::string IPAddressText;
  // The address source found nothing worth sending: the run asked the
  // server nothing, so there is no answer for keep-current to count.
  bool no_usable_address = false;
  // Why the password could not be read, when it could not: the run asked
  // the server nothing. Never any part of the password.
  std::string password_problem;
  bool connected = false;
  int http_status = 0;
  int result_code = 0;
  // The service's message for the result code, on status 200.
  std::string result_text;
  // The settings file's contents as the run read them (none without a file).
  std::optional<std::uint64_t> settings_digest;
  // Set with another protocol than the service's own: its name, the host
  // names asked for, and what the answer came to (result_text then says
  // why, in a few words).
  std::string protocol;
  std::string host_names;
  std::optional<TDyndns2Verdict> dyndns2_verdict;
};

// What a run reports, found the run's own way: the server argument applied
// to the settings, the settings file read and the address chosen.
struct TRunTarget {
  // None when the address source found no usable address.
  std::optional<std::string> IPAddressText;
  std::optional<std::uint64_t> settings_digest;
};

// Writes the address source's lines to `log`. Throws SettingsReadError when
// the settings file cannot be read.
TRunTarget FindRunTarget(TUpdateClient& client, const std::optional<std::string>& server_argument,
                         LogSink& log);

// The two banner lines and the empty line that open every run's log.
void WriteBanner(LogSink& log);

// True when the service confirmed that the host name now points here.
bool ServiceConfirmedUpdate(const TRunOutcome& outcome);

// `server_argument` is the program's first argument, when it was given one:
// it names the server for this run and, kept in the settings, for later ones.
// Throws SettingsReadError when the settings file cannot be read; the run's
// remaining lines are then not written.
TRunOutcome UpdateRun(TUpdateClient& client, const std::optional<std::string>& server_argument,
                      LogSink& log);

#endif  // KESTRUNE_UPDATE_RUN_UPDATERUN_H_
