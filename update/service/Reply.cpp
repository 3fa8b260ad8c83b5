/*
 * Keeps a reply in a fixed buffer and reads it front to back through one shared position, ReadPos.
 * StoreReply comes first, then ReadStatusCode, which passes the header lines, then
 * ReadResultTitle, which searches what is left. Reading only moves the position forward;
 * StoreReply alone takes it back.
 */
#include "update/service/Reply.h"

#include <algorithm>
#include <cstring>

#include "update/text/LenientInteger.h"

namespace {

constexpr int kMaxHeaderLines = 201;
constexpr int kMaxBodyLines = 200;
constexpr std::size_t kStatusCodeOffset = 9;
constexpr std::size_t kStatusCodeLength = 3;

// Removes leading, then trailing blanks, but never the last character.
std::string TrimTitle(std::string candidate) {
  while (candidate.size() > 1 && candidate.front() == ' ') candidate.erase(0, 1);
  while (candidate.size() > 1 && candidate.back() == ' ') candidate.pop_back();
  return candidate;
}

}  // namespace

void StoreReply(TReply& reply, std::string_view received) {
  reply.ReplyBuffer.fill(0);
  const std::size_t length = std::min(received.size(), static_cast<std::size_t>(kReplyCapacity));
  std::copy_n(received.data(), length, reply.ReplyBuffer.begin());
  // The two lengths differ when the data holds a zero byte: "ab", a zero and "cd" give a
  // ReplyLength of 2 and a ReceivedLength of 5.
  reply.ReplyLength = static_cast<int>(strnlen(reply.ReplyBuffer.data(), kReplyCapacity));
  reply.ReadPos = 0;
  reply.ReceivedLength = static_cast<int>(length);
}

std::string ReadReplyLine(TReply& reply) {
  const char* const buffer = reply.ReplyBuffer.data();
  for (int p = reply.ReadPos; p < reply.ReplyLength; ++p) {
    if (buffer[p] != '\r') continue;
    std::string line(buffer + reply.ReadPos, static_cast<std::size_t>(p - reply.ReadPos));
    // The look-ahead stays inside the buffer even for a CR at index 5119, since index 5120 always
    // holds a zero.
    reply.ReadPos = buffer[p + 1] == '\n' ? p + 2 : p + 1;
    return line;
  }
  reply.ReadPos = reply.ReplyLength;
  return std::string();
}

int ReadStatusCode(TReply& reply) {
  const std::string first = ReadReplyLine(reply);
  for (int reads = 0; reads < kMaxHeaderLines; ++reads) {
    if (ReadReplyLine(reply).empty()) break;
  }
  // In "HTTP/1.0 200 OK" the code starts at offset 9. A shorter line must leave here, because
  // substr throws when its start lies beyond the end.
  if (first.size() <= kStatusCodeOffset) return 0;
  return ParseLenientInteger(std::string_view(first).substr(kStatusCodeOffset, kStatusCodeLength));
}

std::string ReadResultTitle(TReply& reply) {
  std::string title;
  int lines_read = 0;
  do {
    std::string work = ReadReplyLine(reply);
    ++lines_read;
    for (std::size_t open = work.find('<'); open != std::string::npos; open = work.find('<')) {
      const std::size_t close = work.find('>', open);
      const std::size_t tag_length =
          close == std::string::npos ? work.size() - open : close - open + 1;
      // For "<TITLE>1015</TITLE>" the first round leaves "1015</TITLE>" and the second leaves
      // "1015", which becomes the title. The comparison minds the case of the letters.
      const bool closing_title = work.compare(open, tag_length, "</TITLE>") == 0;
      work.erase(open, tag_length);
      if (closing_title) title = TrimTitle(work);
    }
  } while (reply.ReadPos < reply.ReplyLength && title.empty() && lines_read <= kMaxBodyLines);
  return title;
}
