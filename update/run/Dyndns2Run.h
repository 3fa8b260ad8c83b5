// The part of a run that speaks dyndns2, from the contacting line to the
// answer for each host name.
#ifndef KESTRUNE_UPDATE_RUN_DYNDNS2RUN_H_
#define KESTRUNE_UPDATE_RUN_DYNDNS2RUN_H_

#include <string_view>

#include "update/run/UpdateRun.h"
#include "update/text/LogSink.h"

// Checks the dyndns2 settings, sends the update to the server they name
// and writes one line per host name with its answer. `outcome` has the
// address to send; the exchange fills in the rest. `password` is lent for
// the request only.
void Dyndns2Exchange(TUpdateClient& client, std::string_view password, TRunOutcome& outcome,
                     LogSink& log);

#endif  // KESTRUNE_UPDATE_RUN_DYNDNS2RUN_H_
