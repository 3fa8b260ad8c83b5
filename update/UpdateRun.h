// One update run: settings, local address, the exchange with the server and
// a log line for every stage.
#ifndef KESTRUNE_UPDATE_UPDATERUN_H_
#define KESTRUNE_UPDATE_UPDATERUN_H_

#include <string>
#include <vector>

#include "update/LogSink.h"

// The 8-bit character that opens each status line.
constexpr char StatusMarker = '\xFE';

// The arguments the program was started with, its own name left out; the
// first one names the server for every run.
void SetProgramArguments(std::vector<std::string> arguments);

// How a run ended, for callers that report it beyond the log.
struct TRunOutcome {
  bool connected = false;
  int http_status = 0;
  int result_code = 0;
};

// Throws SettingsReadError when the settings file cannot be read; the run's
// remaining lines are then not written.
TRunOutcome UpdateRun(LogSink& log);

#endif  // KESTRUNE_UPDATE_UPDATERUN_H_
