// The arguments out of the one command-line string Windows hands over.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/win32/CommandLine.h"

namespace {

// The server of the window program, as the first argument always was.
std::optional<std::string> FirstArgument(std::string_view line) {
  const std::vector<std::string> arguments = CommandArguments(line);
  if (arguments.empty()) return std::nullopt;
  return arguments.front();
}

struct Case {
  const char* name;
  std::string line;
  std::optional<std::string> expected;
};

TEST(CommandLineTest, FirstArgumentFollowsTheSeparatorAndQuoteRules) {
  const Case cases[] = {
      {"program only", "kestrune.exe", std::nullopt},
      {"trailing blanks", "kestrune.exe   ", std::nullopt},
      {"empty line", "", std::nullopt},
      {"plain", "kestrune.exe example.org", "example.org"},
      {"later arguments ignored", "kestrune.exe a b c", "a"},
      {"quoted program with blanks", "\"C:\\Program Files\\kestrune.exe\" 10.0.0.1", "10.0.0.1"},
      {"tabs and control bytes separate", "kestrune.exe\t\x01host\x1fnext", "host"},
      {"quotes group blanks and are dropped", "k \"my host\"", "my host"},
      {"quotes inside an argument", "k ab\"c d\"e", "abc de"},
      {"backslash is no escape", "k a\\\"b c\"", "a\\b c"},
      {"unclosed quote runs to the end", "k \"a b", "a b"},
      {"pair of quotes in front is skipped", "k \"\"host", "host"},
      {"pairs and blanks in front are skipped", "k \"\" \"\"\"\" host", "host"},
      {"only a pair of quotes", "k \"\"", std::nullopt},
      {"bytes above 127 belong to the argument", "k h\xF6st\xFE", "h\xF6st\xFE"},
      {"quoted blank alone", "k \" \"", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstArgument(c.line), c.expected);
  }
}

TEST(CommandLineTest, LongArgumentIsCut) {
  const std::string longest(kArgumentCapacity, 'a');
  EXPECT_EQ(FirstArgument("k " + longest + "bcd next"), longest);
  EXPECT_EQ(FirstArgument("k \"" + longest + "b\"c"), longest);
}

TEST(CommandLineTest, EveryArgumentInOrder) {
  const struct {
    const char* name;
    std::string line;
    std::vector<std::string> expected;
  } cases[] = {
      {"program only", "kestrune.exe", {}},
      {"options and server", "k --tray \"my host\" x", {"--tray", "my host", "x"}},
      {"pair of quotes between arguments", "k a \"\" b", {"a", "b"}},
      {"control bytes separate", "k\x01--help\x1f--version", {"--help", "--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CommandArguments(c.line), c.expected);
  }
}

}  // namespace
