// How an update run ended, for callers that report it beyond the log: a
// plain record, free of the exchange and the sockets that made it.
#ifndef KESTRUNE_UPDATE_RUN_RUNOUTCOME_H_
#define KESTRUNE_UPDATE_RUN_RUNOUTCOME_H_

#include <cstdint>
#include <optional>
#include <string>

#include "update/service/Dyndns2Reply.h"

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

#endif  // KESTRUNE_UPDATE_RUN_RUNOUTCOME_H_
