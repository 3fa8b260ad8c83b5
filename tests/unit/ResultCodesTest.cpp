/*
 * Checks how a reply's title becomes the message for the user: a known code gives its fixed text,
 * and another title is quoted in a hint to check for updates, with control bytes shown as "?".
 */
#include <gtest/gtest.h>

#include "update/service/ResultCodes.h"

namespace {

TEST(ResultCodesTest, DescribesEveryKnownCodeAndQuotesUnknownTitles) {
  struct Case {
    std::string title;
    std::string message;
  } const cases[] = {
      {"1000", "Username already exists"},
      {"1002", "Incorrect password entered"},
      {"1012", "Domainname of email address is invalid (blacklisted?)"},
      {"1013", "IP address to update to is missing"},
      {"1014", "Unknown username"},
      {"1015", "Updated successfully"},
      {"1015</HEAD>", "Updated successfully"},
      {"1017", "Record updated successfully"},
      {"1021", "(dohh)"},
      {"999", "Unknown return code, check for client updates (999)"},
      {"1022", "Unknown return code, check for client updates (1022)"},
      {"", "Unknown return code, check for client updates ()"},
      {"Maintenance", "Unknown return code, check for client updates (Maintenance)"},
      {"$3F7", "Updated successfully"},
      // A server must not be able to write log lines or terminal controls.
      {"9\n\xFE Done.\x1B[8m\t\x7F",
       "Unknown return code, check for client updates (9?\xFE Done.?[8m\?\?)"},
      {"x\x81\x8D\x8F\x90\x9D\x80\xFF",
       "Unknown return code, check for client updates (x?????\x80\xFF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(DescribeResult(c.title), c.message);
  }
}

}  // namespace
