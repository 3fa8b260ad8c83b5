// IPv4 addresses as text: the one reading and the one writing of the dotted
// form that every address source and every log line uses.
#ifndef KESTRUNE_UPDATE_TEXT_IPV4TEXT_H_
#define KESTRUNE_UPDATE_TEXT_IPV4TEXT_H_

#include <optional>
#include <string>
#include <string_view>

#include "net/SockDef.h"

std::string FormatDottedQuad(TIPAddress address);

// `text` as four decimal numbers of 0 to 255 without leading zeros,
// separated by dots, and nothing else.
std::optional<TIPAddress> ParseDottedQuad(std::string_view text);

#endif  // KESTRUNE_UPDATE_TEXT_IPV4TEXT_H_
