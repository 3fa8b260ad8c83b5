// One update run: settings, local address, the exchange with the server and
// a log line for every stage.
#ifndef KESTRUNE_UPDATE_RUN_UPDATERUN_H_
#define KESTRUNE_UPDATE_RUN_UPDATERUN_H_

#include <cstdint>
#include <optional>
#include <string>

#include "update/address/CheckPages.h"
#include "update/address/router/RouterAsks.h"
#include "update/run/RunOutcome.h"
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
