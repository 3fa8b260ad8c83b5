// kestrune-update: one update run without a window, for servers and timers.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/StdoutLog.h"
#include "process/StartupHardening.h"
#include "update/DefaultServer.h"
#include "update/SettingsFile.h"
#include "update/UpdateRun.h"

namespace {

constexpr int kExitUpdated = 0;
constexpr int kExitNotUpdated = 1;
constexpr int kExitError = 2;
constexpr int kExitOutputFailed = 3;

constexpr char kUsageBeforeServer[] =
    "Usage: kestrune-update [OPTION]... [SERVER[:PORT]]\n"
    "Tell the dynamic-DNS service this machine's current IPv4 address, once.\n"
    "\n"
    "Reads the account from \"morvath.ini\" in the current directory and logs\n"
    "every stage of the update to standard output. SERVER is a host name or a\n"
    "dotted IPv4 address, port 80 unless PORT is given; without it the update\n"
    "goes to ";
constexpr char kUsageAfterServer[] =
    ".\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the service confirmed the update, 1 when it did not\n"
    "(another result, an HTTP error, no connection), 2 when the settings file\n"
    "could not be read or the command line was wrong, 3 when the run was made\n"
    "but standard output could not be written.\n";

int UsageError(const char* message, const char* argument) {
  std::fprintf(stderr,
               "kestrune-update: %s '%s'\nTry 'kestrune-update --help' for more information.\n",
               message, argument);
  return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HardenStartup()) return kExitError;
#ifndef _WIN32
  // A reader that went away must cost a write, not the update.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  StdoutLog output;
  std::optional<std::string> server;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!options_done && argument[0] == '-' && argument[1] != '\0') {
      if (std::strcmp(argument, "--") == 0) {
        options_done = true;
      } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        output.Write(kUsageBeforeServer + std::string(kDefaultServer) + kUsageAfterServer);
        return output.Failed() ? kExitOutputFailed : kExitUpdated;
      } else if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
        output.Write(std::string("kestrune-update ") + KESTRUNE_VERSION + "\n");
        return output.Failed() ? kExitOutputFailed : kExitUpdated;
      } else {
        return UsageError("unknown option", argument);
      }
    } else {
      if (!server) server = argument;
    }
  }
  TUpdateClient client;
  int status = kExitNotUpdated;
  try {
    if (ServiceConfirmedUpdate(UpdateRun(client, server, output))) status = kExitUpdated;
  } catch (const SettingsReadError& error) {
    std::fprintf(stderr, "kestrune-update: %s\n", error.what());
    return kExitError;
  }
  return output.Failed() ? kExitOutputFailed : status;
}
