// The service's result codes and what they mean.
#ifndef KESTRUNE_UPDATE_SERVICE_RESULTCODES_H_
#define KESTRUNE_UPDATE_SERVICE_RESULTCODES_H_

#include <string>

// Result codes that mean the service now points at this machine.
constexpr int kResultUpdated = 1015;
constexpr int kResultRecordUpdated = 1017;

// The message for the result code in `title`; for an unknown code, a message
// that quotes the title as received, its control characters shown as "?".
std::string DescribeResult(const std::string& title);

#endif  // KESTRUNE_UPDATE_SERVICE_RESULTCODES_H_
