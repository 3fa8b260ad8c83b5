// The reply reader against whatever a server sends, read the way a run reads
// it: StoreReply, ReadStatusCode, on 200 ReadResultTitle, then DescribeResult.
// The reader keeps its TReply from run to run, so one buffer is reused here
// too and must give what a fresh one gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"
#include "update/service/Reply.h"
#include "update/service/ResultCodes.h"
#include "update/text/LenientInteger.h"

namespace {

// Lines of the stored reply as the reader's rules give them: each ends at a
// CR, which takes one LF right after it along; a last piece without a CR is
// no line.
struct ModelLines {
  std::string_view bytes;
  std::size_t pos = 0;

  bool Next(std::string* line) {
    const std::size_t cr = bytes.find('\r', pos);
    if (cr == std::string_view::npos) {
      pos = bytes.size();
      return false;
    }
    *line = std::string(bytes.substr(pos, cr - pos));
    pos = cr + 1;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    return true;
  }
};

void CheckReplyState(const TReply& reply, const char* when) {
  FUZZ_CHECK(reply.ReplyLength >= 0 && reply.ReplyLength <= kReplyCapacity, when);
  FUZZ_CHECK(reply.ReadPos >= 0 && reply.ReadPos <= reply.ReplyLength,
             std::string(when) + ": ReadPos " + std::to_string(reply.ReadPos) + " of " +
                 std::to_string(reply.ReplyLength));
  FUZZ_CHECK(reply.ReplyBuffer[reply.ReplyLength] == '\0', when);
  FUZZ_CHECK(reply.ReplyBuffer[kReplyCapacity] == '\0', when);
}

void CheckLineText(const std::string& line, const char* what) {
  FUZZ_CHECK(line.find('\r') == std::string::npos,
             std::string(what) + " holds a CR: " + Escaped(line));
  FUZZ_CHECK(line.find('\0') == std::string::npos,
             std::string(what) + " holds a zero byte: " + Escaped(line));
}

TReply& ReusedReply() {
  static TReply reply;
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view received(reinterpret_cast<const char*>(data), size);

  TReply fresh;
  StoreReply(fresh, received);
  CheckReplyState(fresh, "after StoreReply");
  FUZZ_CHECK(fresh.ReadPos == 0, "StoreReply must rewind the reader");
  const std::size_t kept = std::min(size, static_cast<std::size_t>(kReplyCapacity));
  const std::size_t expected_length = strnlen(received.data(), kept);
  FUZZ_CHECK(static_cast<std::size_t>(fresh.ReplyLength) == expected_length,
             "length " + std::to_string(fresh.ReplyLength) + ", expected " +
                 std::to_string(expected_length));
  FUZZ_CHECK(std::memcmp(fresh.ReplyBuffer.data(), received.data(), expected_length) == 0,
             "stored bytes differ from the received ones");
  const std::string_view stored(fresh.ReplyBuffer.data(),
                                static_cast<std::size_t>(fresh.ReplyLength));

  // Nothing of the previous input may show through a reused buffer.
  TReply& reused = ReusedReply();
  StoreReply(reused, received);
  FUZZ_CHECK(reused.ReplyLength == fresh.ReplyLength && reused.ReadPos == fresh.ReadPos &&
                 std::string_view(reused.ReplyBuffer.data(), reused.ReplyBuffer.size()) ==
                     std::string_view(fresh.ReplyBuffer.data(), fresh.ReplyBuffer.size()),
             "a reused reply buffer differs from a fresh one");

  // Line by line against the model; every call must move on or be at the end.
  {
    TReply lines = fresh;
    ModelLines model{stored};
    std::string expected;
    for (;;) {
      const int before = lines.ReadPos;
      const bool has_line = model.Next(&expected);
      const std::string line = ReadReplyLine(lines);
      CheckReplyState(lines, "after ReadReplyLine");
      CheckLineText(line, "a line");
      FUZZ_CHECK(line == (has_line ? expected : std::string()),
                 "line " + Escaped(line) + ", expected " + Escaped(expected));
      FUZZ_CHECK(
          static_cast<std::size_t>(lines.ReadPos) == model.pos,
          "ReadPos " + std::to_string(lines.ReadPos) + ", expected " + std::to_string(model.pos));
      if (!has_line) break;
      FUZZ_CHECK(lines.ReadPos > before, "ReadReplyLine did not move on");
    }
    FUZZ_CHECK(ReadReplyLine(lines).empty() && lines.ReadPos == lines.ReplyLength,
               "reading past the end must stay at the end");
  }

  // The run's order: status, then on 200 the title, then its message.
  TReply& reply = reused;
  const int status = ReadStatusCode(reply);
  CheckReplyState(reply, "after ReadStatusCode");
  {
    // Status line, then header lines up to an empty one, at most 201 of them.
    ModelLines model{stored};
    std::string first;
    std::string header;
    if (!model.Next(&first)) first.clear();
    for (int i = 0; i < 201; ++i) {
      if (!model.Next(&header) || header.empty()) break;
    }
    FUZZ_CHECK(static_cast<std::size_t>(reply.ReadPos) == model.pos,
               "header block ends at " + std::to_string(reply.ReadPos) + ", expected " +
                   std::to_string(model.pos));
    const int expected_status =
        first.size() > 9 ? ParseLenientInteger(std::string_view(first).substr(9, 3)) : 0;
    FUZZ_CHECK(status == expected_status, "status " + std::to_string(status) + ", expected " +
                                              std::to_string(expected_status));
    // Three characters cannot make more than this, whatever their base.
    FUZZ_CHECK(status >= -99 && status <= 999, "status " + std::to_string(status));
  }

  std::string title;
  if (status == 200) {
    title = ReadResultTitle(reply);
    CheckReplyState(reply, "after ReadResultTitle");
    CheckLineText(title, "the title");
    FUZZ_CHECK(title.size() <= stored.size(), "title longer than the reply");
    FUZZ_CHECK(title.empty() || stored.find("</TITLE>") != std::string_view::npos,
               "a title without a closing title tag: " + Escaped(title));
    if (title.size() > 1) {
      FUZZ_CHECK(title.front() != ' ' && title.back() != ' ',
                 "blanks left around the title " + Escaped(title));
    }
  }

  const std::string message = DescribeResult(title);
  const int code = ParseLenientInteger(title);
  if (code >= 1000 && code <= 1021) {
    FUZZ_CHECK(!message.empty() && message.find("Unknown return code") == std::string::npos,
               "known code " + std::to_string(code) + " gives " + Escaped(message));
  } else {
    // The title as received, but no byte of it may act as a control
    // character in the log: those show as "?".
    std::string shown = title;
    for (char& c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
          byte == 0x90 || byte == 0x9D) {
        c = '?';
      }
    }
    FUZZ_CHECK(message == "Unknown return code, check for client updates (" + shown + ")",
               "unknown code " + std::to_string(code) + " gives " + Escaped(message));
  }

  // The title search must be safe wherever the reader stands, even where a
  // run would never call it.
  TReply anywhere = fresh;
  const std::string any_title = ReadResultTitle(anywhere);
  CheckReplyState(anywhere, "after ReadResultTitle from the start");
  CheckLineText(any_title, "a title read from the start");
  return 0;
}
