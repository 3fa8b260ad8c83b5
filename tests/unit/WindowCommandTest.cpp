// What the window program's command line asks for, in both front ends.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/WindowCommand.h"

namespace {

// Two leading dashes make an option until a bare "--" ends the options; the first argument that is
// left is the server and later ones are ignored.
TEST(WindowCommandTest, OptionsAreNeverTheServer) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    TWindowAction action;
    // Optional, because an empty argument is a server of its own: {""} gives an empty text, while
    // no argument gives no value.
    std::optional<std::string> server;
    // The option as typed, dashes included; empty unless the action is a usage error.
    std::string unknown_option;
  } cases[] = {
      {"nothing", {}, TWindowAction::kOpenWindow, std::nullopt, ""},
      {"server",
       {"members.example.net:8080"},
       TWindowAction::kOpenWindow,
       "members.example.net:8080",
       ""},
      {"later arguments ignored", {"a", "b"}, TWindowAction::kOpenWindow, "a", ""},
      {"help", {"--help"}, TWindowAction::kShowHelp, std::nullopt, ""},
      {"help after the server", {"host", "--help"}, TWindowAction::kShowHelp, "host", ""},
      {"version", {"--version"}, TWindowAction::kShowVersion, std::nullopt, ""},
      {"unknown option", {"--helpp", "host"}, TWindowAction::kUsageError, std::nullopt, "--helpp"},
      {"single dash is a server as ever", {"-x"}, TWindowAction::kOpenWindow, "-x", ""},
      {"after -- a dashed server", {"--", "--odd"}, TWindowAction::kOpenWindow, "--odd", ""},
      {"empty argument is a server as ever", {""}, TWindowAction::kOpenWindow, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An unknown option ends the matter: {"--helpp", "host"} leaves the server unset. Help does
    // not discard a server already read, so {"host", "--help"} still reports "host".
    const TWindowCommand command = ReadWindowCommand(c.arguments);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.server, c.server);
    EXPECT_EQ(command.unknown_option, c.unknown_option);
  }
}

// The settings dialog's flags stand anywhere, and the server is still the
// first argument that is no option.
TEST(WindowCommandTest, DialogAndTrayFlagsLeaveTheServerAlone) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    // The three flags are independent fields rather than actions, and each case sets at most one
    // to show that it leaves the others off.
    bool settings;
    bool tray;
    bool first_start;
    std::optional<std::string> server;
  } cases[] = {
      {"settings", {"--settings"}, true, false, false, std::nullopt},
      {"tray before the server", {"--tray", "host"}, false, true, false, "host"},
      {"first start after the server", {"host", "--first-start"}, false, false, true, "host"},
      {"a flag after -- is the server", {"--", "--tray"}, false, false, false, "--tray"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TWindowCommand command = ReadWindowCommand(c.arguments);
    // A flag changes how the window opens, not whether it does, so the action stays the same as
    // with no arguments.
    EXPECT_EQ(command.action, TWindowAction::kOpenWindow);
    EXPECT_EQ(command.settings, c.settings);
    EXPECT_EQ(command.tray, c.tray);
    EXPECT_EQ(command.first_start, c.first_start);
    EXPECT_EQ(command.server, c.server);
  }
}

TEST(WindowCommandTest, UsageErrorNamesTheOptionAndTheHelp) {
  const TWindowCommand command = ReadWindowCommand({"--bogus"});
  // The text is built from the command alone, so the command has to carry the offending option.
  const std::string text = WindowUsageErrorText(command);
  EXPECT_NE(text.find("unknown option '--bogus'"), std::string::npos) << text;
  // The search starts at "--help", leaving open what the message puts before it; on failure the
  // whole text is printed.
  EXPECT_NE(text.find("--help' for more information"), std::string::npos) << text;
}

}  // namespace
