/*
 * Turns a result title into a message by using its number as a position in a table. The title is
 * read leniently as an integer and the first code is taken off. A number outside the table gets a
 * text that quotes the title instead.
 */
#include "update/service/ResultCodes.h"

#include "update/text/LenientInteger.h"
#include "update/text/PrintableText.h"

namespace {

constexpr int kFirstResultCode = 1000;

// The position is the code: entry n belongs to 1000 + n. A new message therefore goes at the end,
// and taking one out of the middle would shift the meaning of those after it.
constexpr const char* kResultMessages[] = {
    "Username already exists",                                // 1000
    "Passwords do not match",                                 // 1001
    "Incorrect password entered",                             // 1002
    "Username field is missing from URL",                     // 1003
    "Password field is missing from URL",                     // 1004
    "Password2 field is missing from URL",                    // 1005
    "Description field is missing from URL",                  // 1006
    "Email field is missing from URL",                        // 1007
    "Successfully added to the userbase",                     // 1008
    "Invalid email address entered",                          // 1009
    "DNS add failure (system error)",                         // 1010
    "Duplicate email address",                                // 1011
    "Domainname of email address is invalid (blacklisted?)",  // 1012
    "IP address to update to is missing",                     // 1013
    "Unknown username",                                       // 1014
    "Updated successfully",                                   // 1015
    "Realname is missing",                                    // 1016
    "Record updated successfully",                            // 1017
    "Account has been activated",                             // 1018
    "Your password has been mailed",                          // 1019
    "Username is invalid (reserved?)",                        // 1020
    "(dohh)",                                                 // 1021
};

// Counted from the table, so that the range check in DescribeResult follows when it grows; 22
// entries make 1021 the last known code.
constexpr int kResultCodeCount = sizeof kResultMessages / sizeof kResultMessages[0];

}  // namespace

std::string DescribeResult(const std::string& title) {
  const int code = ParseLenientInteger(title);
  // Both ends are checked before the difference serves as an index: "1015" picks entry 15,
  // "Updated successfully", while 999 and 1022 fall through.
  if (code >= kFirstResultCode && code < kFirstResultCode + kResultCodeCount) {
    return kResultMessages[code - kFirstResultCode];
  }
  return "Unknown return code, check for client updates (" + PrintableText(title) + ")";
}
