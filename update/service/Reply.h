// The reply reader: lines, the HTTP status and the result code's title, all
// read from the first 5,120 bytes of the reply.
#ifndef KESTRUNE_UPDATE_SERVICE_REPLY_H_
#define KESTRUNE_UPDATE_SERVICE_REPLY_H_

#include <array>
#include <string>
#include <string_view>

constexpr int kReplyCapacity = 5120;

struct TReply {
  // The reply's bytes followed by at least one zero byte.
  std::array<char, kReplyCapacity + 1> ReplyBuffer{};
  // Bytes before the first zero byte: a zero byte in the data ends the reply.
  int ReplyLength = 0;
  // The next byte ReadReplyLine looks at.
  int ReadPos = 0;
  // Every byte kept, zero bytes included, for readers that refuse them.
  int ReceivedLength = 0;
};

// Takes the first 5,120 bytes of `received` as the reply and rewinds the reader.
void StoreReply(TReply& reply, std::string_view received);

// The next line ended by CR or CR LF; the empty text at the end. A last
// piece that no CR ends is never returned.
std::string ReadReplyLine(TReply& reply);

// The status code from characters 10 to 12 of the status line (0 for an
// empty reply); leaves the reader behind the header block.
int ReadStatusCode(TReply& reply);

// The text left on the line of the closing title tag once the tags up to it
// are cut out and blanks trimmed; the empty text when there is none.
std::string ReadResultTitle(TReply& reply);

#endif  // KESTRUNE_UPDATE_SERVICE_REPLY_H_
