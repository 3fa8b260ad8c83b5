// kestrune-update: one update run without a window, for servers and timers.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "update/DefaultServer.h"
#include "update/SettingsFile.h"
#include "update/UpdateRun.h"
#include "update/Windows1252.h"

namespace {

constexpr int kExitUpdated = 0;
constexpr int kExitNotUpdated = 1;
constexpr int kExitError = 2;

constexpr char kUsage[] =
    "Usage: kestrune-update [OPTION]... [SERVER[:PORT]]\n"
    "Tell the dynamic-DNS service this machine's current IPv4 address, once.\n"
    "\n"
    "Reads the account from \"morvath.ini\" in the current directory and logs\n"
    "every stage of the update to standard output. SERVER is a host name or a\n"
    "dotted IPv4 address, port 80 unless PORT is given; without it the update\n"
    "goes to %s.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the service confirmed the update, 1 when it did not\n"
    "(another result, an HTTP error, no connection), 2 when the settings file\n"
    "could not be read or the command line was wrong.\n";

// Each line goes out the moment it is logged, so a slow server shows where
// the run stands.
class StdoutLog : public LogSink {
 public:
  void AddLine(const std::string& text) override {
    const std::string line = Windows1252ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
};

int UsageError(const char* message, const char* argument) {
  std::fprintf(stderr,
               "kestrune-update: %s '%s'\nTry 'kestrune-update --help' for more information.\n",
               message, argument);
  return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> server;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!options_done && argument[0] == '-' && argument[1] != '\0') {
      if (std::strcmp(argument, "--") == 0) {
        options_done = true;
      } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        std::printf(kUsage, kDefaultServer);
        return kExitUpdated;
      } else if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
        std::printf("kestrune-update %s\n", KESTRUNE_VERSION);
        return kExitUpdated;
      } else {
        return UsageError("unknown option", argument);
      }
    } else {
      if (!server) server = argument;
    }
  }
  TUpdateClient client;
  StdoutLog log;
  try {
    return ServiceConfirmedUpdate(UpdateRun(client, server, log)) ? kExitUpdated : kExitNotUpdated;
  } catch (const SettingsReadError& error) {
    std::fprintf(stderr, "kestrune-update: %s\n", error.what());
    return kExitError;
  }
}
