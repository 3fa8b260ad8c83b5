// The dyndns2 answer: the HTTP status, then one line per host name in the
// order asked ("good ADDRESS", "nochg ADDRESS", or a word naming what went
// wrong), or one line for all of them when the account itself is refused.
// Read strictly and within bounds: a word this reader does not know is an
// unknown answer, never a success.
#ifndef KESTRUNE_UPDATE_SERVICE_DYNDNS2REPLY_H_
#define KESTRUNE_UPDATE_SERVICE_DYNDNS2REPLY_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Longer answer lines are no provider's: the answer is not read.
constexpr std::size_t kLongestDyndns2Line = 256;

enum class TDyndns2Status {
  kUpdated,          // "good" with the address sent
  kUnchanged,        // "nochg" with the address sent
  kOtherAddress,     // "good" or "nochg" with another address: not what was asked
  kFatal,            // only the user can fix it: never retried without them
  kProviderTrouble,  // "911", "dnserr": the provider's own trouble
  kUnknown,          // a word this client does not know
  kNoAnswer,         // no line for this host name, or an answer that cannot be read
  kHttpError,        // a status other than 200 and 401
};

struct TDyndns2HostAnswer {
  std::string host_name;
  TDyndns2Status status = TDyndns2Status::kNoAnswer;
  std::string word;     // as it came, for the log; empty without a line
  std::string address;  // the address a "good" or "nochg" named
};

struct TDyndns2Reply {
  int http_status = 0;  // 0 when no HTTP status line came
  // Why the answer could not be read, in plain words; empty when it could.
  std::string problem;
  std::vector<TDyndns2HostAnswer> hosts;  // one for each host name asked, in order
};

// Reads `reply` (the bytes the server sent, of which the exchange keeps at
// most `reply_limit`: a reply that fills them is not read, it may go on) as
// the answer for `host_names` to a request that sent `sent_address`.
TDyndns2Reply ReadDyndns2Reply(std::string_view reply, const std::vector<std::string>& host_names,
                               std::string_view sent_address, std::size_t reply_limit);

// What one host name's answer says, in plain words, the word included.
std::string Dyndns2Cause(const TDyndns2HostAnswer& answer, int http_status);
// The same, with what it means for the automatic updates, for its log line.
std::string DescribeDyndns2Answer(const TDyndns2HostAnswer& answer, int http_status);

// What the answer comes to for the whole request.
enum class TDyndns2Verdict {
  kConfirmed,        // every host name now points at the address sent
  kFatal,            // some host name's answer needs the user
  kProviderTrouble,  // no fatal answer, but the provider is in trouble
  kFailed,           // anything else: try again later as after any failure
};
TDyndns2Verdict Dyndns2Verdict(const TDyndns2Reply& reply);

#endif  // KESTRUNE_UPDATE_SERVICE_DYNDNS2REPLY_H_
