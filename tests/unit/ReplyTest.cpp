/*
 * Follows a received reply from raw bytes to the title that tells a run's result. StoreReply fills
 * a TReply and sets its read position back to the start; ReadStatusCode and then ReadResultTitle
 * move on from there, so they have to be called in that order. The tests pin what counts as a
 * line, where the stored text is cut, and how many lines are examined before the search gives up.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/service/Reply.h"
#include "update/service/ResultCodes.h"

namespace {

const std::string kHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// Reads a reply the way a run does: status, then on 200 the title.
struct Reading {
  // 0 when no code could be read, as for an empty reply or one whose lines end in LF only.
  int status;
  std::string title;
};

// The title stays empty for any status but 200, which is why the NotFound row expects none
// although its body has one.
Reading Read(const std::string& received) {
  TReply reply;
  StoreReply(reply, received);
  Reading reading{ReadStatusCode(reply), ""};
  if (reading.status == 200) reading.title = ReadResultTitle(reply);
  return reading;
}

// A lone LF ends nothing and stays in the text, as in "three\n". The four complete lines take 5,
// 4, 7 and 2 bytes with their ends, which puts the read position at 18.
TEST(ReplyTest, ReadsLinesEndedByCrOrCrLfOnly) {
  TReply reply;
  StoreReply(reply, "one\r\ntwo\rthree\n\r\r\nlast piece");
  EXPECT_EQ(ReadReplyLine(reply), "one");
  EXPECT_EQ(ReadReplyLine(reply), "two");
  EXPECT_EQ(ReadReplyLine(reply), "three\n");
  EXPECT_EQ(ReadReplyLine(reply), "");
  EXPECT_EQ(reply.ReadPos, 18);
  EXPECT_EQ(ReadReplyLine(reply), "");  // no CR ends it: never returned
  EXPECT_EQ(reply.ReadPos, reply.ReplyLength);
  EXPECT_EQ(ReadReplyLine(reply), "");
}

TEST(ReplyTest, ZeroByteEndsTheReplyAndCapacityCutsIt) {
  TReply reply;
  // The explicit length keeps the zero byte in the string; built from the pointer alone it would
  // stop there. What is left is 15 characters and CR LF, so 17.
  StoreReply(reply, std::string("HTTP/1.0 200 OK\r\n\0tail\r\n", 25));
  EXPECT_EQ(reply.ReplyLength, 17);

  StoreReply(reply, std::string(10000, 'x'));
  EXPECT_EQ(reply.ReplyLength, kReplyCapacity);
  // The terminator comes after the last text byte, so the buffer must be one byte longer than the
  // capacity.
  EXPECT_EQ(reply.ReplyBuffer[kReplyCapacity], '\0');

  StoreReply(reply, "short");  // nothing of the longer reply survives
  EXPECT_EQ(reply.ReplyLength, 5);
  EXPECT_EQ(reply.ReadPos, 0);
}

struct Case {
  // Becomes part of the test's name, so it must be unique and hold letters and digits only.
  const char* name;
  std::string received;
  int status;
  std::string title;
};

// Must stay below kHeader, which has to be constructed before these rows use it. The title comes
// from the first complete line that holds "</TITLE>" in capitals, so a title split over lines
// gives an empty one.
const Case kCases[] = {
    {"TypicalSuccess", kHeader + "<HTML>\r\n<TITLE>1015</TITLE>\r\n</HTML>\r\n", 200, "1015"},
    {"TitleAfterOpeningTagsOnOneLine",
     "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n<HTML><TITLE>1015</TITLE>\r\n", 200, "1015"},
    {"BlanksAroundCodeTrimmed", kHeader + "<TITLE>   1017  </TITLE>\r\n", 200, "1017"},
    {"ClosingHeadTagStaysInTitle", kHeader + "<TITLE>1015</TITLE></HEAD>\r\n", 200, "1015</HEAD>"},
    {"TitleSplitOverThreeLines", kHeader + "<TITLE>\r\n1015\r\n</TITLE>\r\n", 200, ""},
    {"LowerCaseClosingTagIgnored", kHeader + "<title>1015</title>\r\n", 200, ""},
    {"LetterTitle", kHeader + "<TITLE>Maintenance</TITLE>\r\n", 200, "Maintenance"},
    {"BodyWithoutFinalLineEndNotExamined", kHeader + "<TITLE>1015</TITLE>", 200, ""},
    {"CrOnlyLines", "HTTP/1.0 200 OK\rA: b\r\r<TITLE>1015</TITLE>\r", 200, "1015"},
    {"LfOnlyLinesHoldNoLine", "HTTP/1.0 200 OK\nA: b\n\n<TITLE>1015</TITLE>\n", 0, ""},
    {"NotFound", "HTTP/1.1 404 Not Found\r\n\r\n<TITLE>404</TITLE>\r\n", 404, ""},
    {"Empty", "", 0, ""},
    {"ShortStatusLine", "HTTP/1.0\r\n\r\n", 0, ""},
    {"StatusLineWithTwoDigits", "HTTP/1.0 20\r\n\r\n", 20, ""},
    {"BlankOnlyTitleKeepsOneBlank", kHeader + "<TITLE>   </TITLE>\r\nx\r\n", 200, " "},
    {"UnclosedTagRunsToLineEnd", kHeader + "<TITLE>1015</TITLE <b\r\n<TITLE>1002</TITLE>\r\n", 200,
     "1002"},
    {"FirstClosingTitleLineWins", kHeader + "<TITLE>1015</TITLE>\r\n<TITLE>1002</TITLE>\r\n", 200,
     "1015"},
    {"TextAfterClosingTitleCountsInCandidate", kHeader + "<B>x</B><TITLE>1015</TITLE> ok\r\n", 200,
     "x1015 ok"},
};

class ReplyReadingTest : public testing::TestWithParam<Case> {};

TEST_P(ReplyReadingTest, GivesStatusAndTitle) {
  const Reading reading = Read(GetParam().received);
  EXPECT_EQ(reading.status, GetParam().status);
  EXPECT_EQ(reading.title, GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyReadingTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// No blank line ends these headers, so only the limit can stop the skip.
TEST(ReplyTest, HeaderBlockSkipStopsAfter201Lines) {
  std::string received = "HTTP/1.0 200 OK\r\n";
  for (int i = 0; i < 200; ++i) received += "X-Filler: 1\r\n";
  received += "<TITLE>1002</TITLE>\r\n";
  TReply reply;
  StoreReply(reply, received);
  EXPECT_EQ(ReadStatusCode(reply), 200);
  // The title line was skipped as the 201st header line.
  EXPECT_EQ(ReadResultTitle(reply), "");
}

TEST(ReplyTest, TitleSearchGivesUpAfter201Lines) {
  std::string body;
  // With 201 fillers the title is the 202nd body line, one beyond the last that is examined.
  for (int i = 0; i < 201; ++i) body += "filler\r\n";
  TReply reply;
  StoreReply(reply, kHeader + body + "<TITLE>1015</TITLE>\r\n");
  ASSERT_EQ(ReadStatusCode(reply), 200);
  EXPECT_EQ(ReadResultTitle(reply), "");

  // Cutting 8 characters removes exactly one "filler\r\n", so the title is now the 201st line and
  // is still found.
  StoreReply(reply, kHeader + body.substr(8) + "<TITLE>1015</TITLE>\r\n");
  ASSERT_EQ(ReadStatusCode(reply), 200);
  EXPECT_EQ(ReadResultTitle(reply), "1015");
}

TEST(ReplyTest, TypicalReplyReadsAsUpdated) {
  EXPECT_EQ(DescribeResult(Read(kHeader + "<HTML>\r\n<TITLE>1015</TITLE>\r\n").title),
            "Updated successfully");
}

}  // namespace
