// The lenient number reading shared by the useip# setting, the HTTP status
// code and the result code.
#ifndef KESTRUNE_UPDATE_TEXT_LENIENTINTEGER_H_
#define KESTRUNE_UPDATE_TEXT_LENIENTINTEGER_H_

#include <cstdint>
#include <string_view>

// Skips leading blanks, takes an optional sign, then decimal digits (or,
// without a sign, hexadecimal ones after "$", "x", "X", "0x" or "0X").
// Digits that run to the end of the text give their value with the sign;
// digits stopped by another character give the value read so far without
// the sign; no digits give 0. The value is a 32-bit one that wraps.
std::int32_t ParseLenientInteger(std::string_view text);

#endif  // KESTRUNE_UPDATE_TEXT_LENIENTINTEGER_H_
