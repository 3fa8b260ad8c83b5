// The last update the service confirmed, remembered across restarts so that
// keep-current mode does not send the same update again. It lives in a small
// text file of its own; whatever keeps that file from reading back whole
// counts as nothing remembered, which at worst costs one more update.
#ifndef KESTRUNE_UPDATE_STATE_LASTUPDATE_H_
#define KESTRUNE_UPDATE_STATE_LASTUPDATE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TLastUpdate {
  // The server text the run used, as written: host or dotted address, maybe
  // ":PORT", maybe "https://" before, which makes it a server of its own.
  std::string server;
  std::string user_name;          // as read from the settings file: any bytes but none of CR
  std::string address;            // the confirmed IPv4 address, dotted
  std::int64_t confirmed_at = 0;  // when, in seconds since 1970-01-01 UTC
  // Empty for the service's own protocol; otherwise the protocol's name and
  // the host names it updated, joined with ",".
  std::string protocol = {};
  std::string host_names = {};

  friend bool operator==(const TLastUpdate&, const TLastUpdate&) = default;
};

// A record file longer than this is not ours: it is not read at all.
constexpr std::size_t kLastUpdateFileLimit = 4096;

// The file's text: a first line naming the format, then one "key: value"
// line per field, each ended by LF; "protocol" and "hostnames" only when the
// protocol is not the service's own, so that such a record reads as it
// always did. A value holds the printable ASCII bytes
// other than the blank as they are and every other byte, and '%', as %XX in
// upper-case hexadecimal, so that any byte string reads back exactly.
std::string LastUpdateText(const TLastUpdate& record);
// The record in `text`, or nothing when the text is damaged: another first
// line, a field missing or repeated, an unknown or malformed line, a last
// line without its LF, a raw byte that should have been escaped, a bad
// escape, or a time that is not a plain decimal number of 64 bits. Fields in
// another order and lower-case escapes are read; "protocol" and "hostnames"
// may be missing.
std::optional<TLastUpdate> ParseLastUpdateText(std::string_view text);

// ${XDG_STATE_HOME}/kestrune/last-update on Linux, where an unset, empty or
// relative XDG_STATE_HOME means $HOME/.local/state;
// %LOCALAPPDATA%\Kestrune\last-update, in UTF-8, on Windows. Empty when no
// such place is known.
std::string LastUpdatePath();

// The record in the file at `path`, or nothing when the file is missing,
// unreadable, not a regular file, longer than kLastUpdateFileLimit or
// damaged in any way.
std::optional<TLastUpdate> ReadLastUpdate(const std::string& path);

// Replaces the file at `path` with `record` in one step: a temporary file
// beside it, written whole and flushed to disk, then renamed over it. The
// file is its owner's alone, and so are the directories created for it. False
// on any failure, with an earlier file left as it was and no temporary file
// left behind; a record whose text would be longer than
// kLastUpdateFileLimit is not written. On failure `failure`, when given,
// says why.
bool WriteLastUpdate(const std::string& path, const TLastUpdate& record,
                     std::string* failure = nullptr);

#endif  // KESTRUNE_UPDATE_STATE_LASTUPDATE_H_
