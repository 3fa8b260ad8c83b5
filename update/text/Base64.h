// Base64 (RFC 4648, with padding) for HTTP basic authentication.
#ifndef KESTRUNE_UPDATE_TEXT_BASE64_H_
#define KESTRUNE_UPDATE_TEXT_BASE64_H_

#include <cstddef>
#include <string>
#include <string_view>

// How many characters AppendBase64 adds for `length` bytes.
constexpr std::size_t Base64Length(std::size_t length) { return (length + 2) / 3 * 4; }

// Appends rather than returns, so that encoded credentials go straight into
// the request and nowhere else.
void AppendBase64(std::string_view bytes, std::string& out);

#endif  // KESTRUNE_UPDATE_TEXT_BASE64_H_
