/*
 * Pins down how ParseLenientInteger reads a 32-bit number from loosely written text: it keeps what
 * it has read when it meets a character it cannot use, and gives 0 if there was no digit. The rows
 * of one table feed a single parameterised test, and each row runs under its own name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "update/text/LenientInteger.h"

namespace {

struct Case {
  const char* name;
  std::string text;
  std::int32_t expected;
};

// The sign of "-12" counts because the digits reach the end, while "-12a" gives 12. In
// "99999999999" nine digits are taken and the tenth is refused, whereas "2147483640" still gets
// its tenth.
const Case kCases[] = {
    {"Empty", "", 0},
    {"PlainDecimal", "1015", 1015},
    {"LeadingBlanksSkipped", "   42", 42},
    {"OnlyBlankIsSkipped", "\t42", 0},
    {"PlusSign", "+7", 7},
    {"MinusSignAppliedWhenDigitsRunToEnd", "-12", -12},
    {"MinusSignDroppedWhenStoppedByLetter", "-12a", 12},
    {"StoppedByBlank", "404 Not Found", 404},
    {"TrailingBlankDropsSign", "-5 ", 5},
    {"SignAlone", "-", 0},
    {"LetterFirst", "abc", 0},
    {"BlankAfterSign", "- 5", 0},
    {"TitleWithClosingTag", "1015</HEAD>", 1015},
    {"DollarHex", "$1F", 31},
    {"LowerXHex", "x10", 16},
    {"UpperXHex", "X1a", 26},
    {"ZeroXHex", "0x10", 16},
    {"ZeroUpperXHex", "0XfF", 255},
    {"HexPrefixAlone", "0x", 0},
    {"DollarAlone", "$", 0},
    {"HexStoppedByLetter", "$1G", 1},
    {"SignedHexPrefixIsNoDigit", "-$10", 0},
    {"HexAllOnesWraps", "$FFFFFFFF", -1},
    {"HexDigitRefusedPastLimit", "$FFFFFFFFF", -1},
    {"ZeroAlone", "0", 0},
    {"MaxInt", "2147483647", 2147483647},
    {"OnePastMaxWraps", "2147483648", -2147483647 - 1},
    {"MinInt", "-2147483648", -2147483647 - 1},
    {"LargestDecimalBeforeWrap", "2147483649", -2147483647},
    {"ElevenDigitsStopAtTenth", "99999999999", 999999999},
    {"TenthDigitTakenAtLimit", "2147483640", 2147483640},
    {"StatusCodeDigits", "200", 200},
};

class LenientIntegerTest : public testing::TestWithParam<Case> {};

TEST_P(LenientIntegerTest, ReadsAsTheRulesSay) {
  EXPECT_EQ(ParseLenientInteger(GetParam().text), GetParam().expected)
      << '"' << GetParam().text << '"';
}

// The row's name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Texts, LenientIntegerTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
