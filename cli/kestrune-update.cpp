// kestrune-update: one update run without a window, for servers and timers.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/StdoutLog.h"
#include "cli/StopSignals.h"
#include "net/AddressWatch.h"
#include "net/SockFunc.h"
#include "process/StartupHardening.h"
#include "update/address/LocalAddress.h"
#include "update/keepcurrent/KeepCurrentSession.h"
#include "update/keepcurrent/KeepCurrentText.h"
#include "update/run/UpdateRun.h"
#include "update/settings/DefaultServer.h"
#include "update/settings/SettingsFile.h"
#include "update/settingscheck/SettingsCheck.h"
#include "update/state/LastUpdate.h"
#include "update/text/WipeText.h"

namespace {

// The help text's last paragraph promises these values to scripts and timers, so the two change
// together. 0 also ends --help, --version and a stopped --keep-current.
constexpr int kExitUpdated = 0;
constexpr int kExitNotUpdated = 1;
constexpr int kExitError = 2;
constexpr int kExitOutputFailed = 3;

#ifdef _WIN32
// Macros rather than constants, because the help text is built by joining adjacent string
// literals.
#define KESTRUNE_PROGRAM "kestrune-update.exe"
// What ends --keep-current: the console's control events.
#define KESTRUNE_STOPPED_BY \
  "Ctrl+C, Ctrl+Break, the console closing,\n                    logging off or shutting down"
#define KESTRUNE_MEMORY                                                         \
  "What the service confirmed is remembered in\n"                               \
  "%LOCALAPPDATA%\\Kestrune\\last-update. To update on a schedule, run\n"       \
  "\"kestrune-update.exe --if-changed\" from Task Scheduler, starting in the\n" \
  "folder of morvath.ini (%APPDATA%\\Kestrune after the installer).\n"
#else
#define KESTRUNE_PROGRAM "kestrune-update"
#define KESTRUNE_STOPPED_BY "SIGTERM, SIGINT"
#define KESTRUNE_MEMORY                           \
  "What the service confirmed is remembered in\n" \
  "$XDG_STATE_HOME/kestrune/last-update (~/.local/state/kestrune/last-update).\n"
#endif

// The help is cut in two where the default server's name belongs. This half ends in "to" and a
// line break, the other starts with the full stop, and main puts kDefaultServer between them.
constexpr char kUsageBeforeServer[] =
    "Usage: " KESTRUNE_PROGRAM
    " [OPTION]... [SERVER[:PORT] | https://SERVER[:PORT]]\n"
    "Tell the dynamic-DNS service this machine's current IPv4 address.\n"
    "\n"
    "Reads the account from \"morvath.ini\" in the current directory and logs\n"
    "every stage of the update to standard output. SERVER is a host name or a\n"
    "dotted IPv4 address, port 80 unless PORT is given. Written https://SERVER,\n"
    "the update goes over TLS 1.2 or newer (port 443 unless PORT is given) to a\n"
    "server whose certificate the system trusts (or \"cafile\" in the settings file)\n"
    "and names SERVER, and nothing is sent otherwise. Without SERVER the update\n"
    "goes to the settings file's \"server\" line, and without one to\n";
// The figures in this text (25 days, 300 seconds, 20 host names, 30 minutes) are typed in, not
// taken from constants, so a change in behaviour has to be carried over by hand.
constexpr char kUsageAfterServer[] =
    ".\n"
    "The password is the settings file's \"password\" line, or comes from where its\n"
    "\"passwordfrom\" line says: keyring, file PATH or credential NAME.\n"
    "\n"
    "  --if-changed      update only when the service has not confirmed this address\n"
    "                    for this server and user name in the last 25 days\n"
    "  --keep-current    check until stopped (" KESTRUNE_STOPPED_BY
    "): every \"checkevery\"\n"
    "                    seconds from the settings file (300 without it) and when an\n"
    "                    address of this machine comes or goes; update when the\n"
    "                    address is not confirmed, hold back after failures, stop\n"
    "                    updating after an answer that says the settings are wrong\n"
    "                    until the settings file changes; says once at start what\n"
    "                    it keeps current, and once a day when nothing happened\n"
    "  -v, --verbose     with --keep-current, also a line for every check and what\n"
    "                    it decided\n"
    "  --check-settings  explain the settings file as a run reads it (which file,\n"
    "                    lines that set nothing, blanks in values, the server and\n"
    "                    where it came from, the account, whether the password\n"
    "                    could be read, the local address useip# picks, the dyndns2\n"
    "                    settings) and send nothing; status 0 when user name and\n"
    "                    password are both set and nothing keeps the protocol from\n"
    "                    sending, 1 otherwise\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "With \"protocol: dyndns2\" in the settings file the update speaks the dyndns2\n"
    "protocol of most dynamic-DNS providers: \"hostname\" names up to 20 host\n"
    "names, separated by commas, \"updatepath\" the provider's update path when it\n"
    "is not /nic/update. SERVER then means HTTPS on port 443; http://SERVER sends\n"
    "the password in clear. The answers: \"good\" and \"nochg\" confirm; \"badauth\"\n"
    "(or HTTP 401), \"!donator\", \"notfqdn\", \"nohost\", \"numhost\", \"abuse\",\n"
    "\"badagent\", \"!yours\", \"!active\" and \"badsys\" stop automatic updates until\n"
    "the settings file changes; \"dnserr\" and \"911\" keep them away for at least\n"
    "30 minutes. A confirmed dyndns2 update is never sent again automatically.\n"
    "\n" KESTRUNE_MEMORY
    "\n"
    "Exit status: 0 when the service confirmed the update (or, with --if-changed,\n"
    "had confirmed it already; with --keep-current, when stopped; with\n"
    "--check-settings, when user name and password are set), 1 when it did not\n"
    "(another result, an HTTP error, no connection, no usable address, no\n"
    "password), 2 when the settings file exists but could not be read or the\n"
    "command line was wrong, 3 when the run was made but standard output could\n"
    "not be written.\n";

int UsageError(const char* message, const char* argument) {
  std::fprintf(stderr,
               "kestrune-update: %s '%s'\nTry 'kestrune-update --help' for more information.\n",
               message, argument);
  return kExitError;
}

// Gives the same status as a wrong command line, but without the hint at --help, which would not
// mend a settings file.
int ReadError(const std::string& message) {
  std::fprintf(stderr, "kestrune-update: %s\n", message.c_str());
  return kExitError;
}

// A failed log outranks the result: a confirmed update whose lines could not be written gives 3,
// not 0. Call this after the last line is logged, since a later failure would not show in the
// status.
int StatusOf(const StdoutLog& output, bool confirmed) {
  if (output.Failed()) return kExitOutputFailed;
  return confirmed ? kExitUpdated : kExitNotUpdated;
}

// No session is asked first, so the run is made even when the address has been confirmed before.
int UpdateOnce(const std::optional<std::string>& server, StdoutLog& output) {
  TUpdateClient client;
  try {
    // The run is an argument of StatusOf, so it has finished logging by the time StatusOf looks at
    // output.
    return StatusOf(output, ServiceConfirmedUpdate(UpdateRun(client, server, output)));
  } catch (const SettingsReadError& error) {
    return ReadError(error.what());
  }
}

// The command's one way to say that the memory file could not be written;
// the run's status stays what the service's answer makes it.
void TellMemoryFailure(const TSessionStep& step) {
  if (step.memory_failure) {
    std::fprintf(stderr, "kestrune-update: %s\n", step.memory_failure->c_str());
  }
}

// One session check does the work, and the tests below sort out what it came to: unreadable
// settings, an update made, a placeholder address, no decision, and last an address already
// confirmed. Their order matters, because each relies on the earlier cases having returned.
int UpdateIfChanged(const std::optional<std::string>& server, StdoutLog& output) {
  TUpdateClient client;
  TKeepCurrentSession session(LastUpdatePath(), kCommandCheckEverySeconds);
  const TSessionStep check = session.Check(client, server, output);
  // Told before any of the returns below, so that no branch drops it.
  TellMemoryFailure(check);
  if (check.settings_error) return ReadError(*check.settings_error);
  // An outcome means the check has already made an update; running another here would send it
  // twice.
  if (check.outcome) return StatusOf(output, ServiceConfirmedUpdate(*check.outcome));
  if (check.found_placeholder) {
    // A timer's run, like keep-current's, never points the name nowhere.
    output.AddLine(NoAddressCheckLine());
    return StatusOf(output, false);
  }
  if (!check.decision) {
    // No page or router gave an address: the check writes nothing, and the
    // run says why from the answers the check got, and sends nothing.
    try {
      return StatusOf(output, ServiceConfirmedUpdate(UpdateRun(client, server, output)));
    } catch (const SettingsReadError& error) {
      return ReadError(error.what());
    }
  }
  // The text is dereferenced without a test, which rests on the cases above having returned.
  // Nothing was sent in this case, yet the status is 0, because the service had confirmed the
  // address already.
  output.AddLine(*session.ConfirmedText());
  return StatusOf(output, true);
}

// The file is read and the local address chosen as a run would, but no
// server is asked anything.
int CheckSettingsHere(const std::optional<std::string>& server, StdoutLog& output) {
  try {
    // The choice of address is handed over as a function, so sockets are started only if it is
    // called, and then before ChooseLocalAddress.
    TSettingsCheckInput input = GatherSettingsFacts(
        [](const std::string& use_ip_index) {
          StartSockets();
          return ChooseLocalAddress(use_ip_index);
        },
        server);
    const TSettingsCheck check = CheckSettings(input);
    // The file's bytes can hold the password line. They are wiped as soon as CheckSettings has
    // used them, and before the first line is printed.
    WipeText(input.file.bytes);
    for (const std::string& line : check.lines) output.AddLine(line);
    // Here 0 means that the account is complete, not that anything was updated.
    return StatusOf(output, check.account_complete);
  } catch (const SettingsReadError& error) {
    return ReadError(error.what());
  }
}

// Each pass checks if a check is due, then sleeps until the next one is due or something wakes it.
// Only a stop ends the loop. The stop object comes first so that signals are caught before the
// rest is set up and until the rest is gone.
int KeepCurrent(const std::optional<std::string>& server, bool every_check, StdoutLog& output) {
  TStopSignals stop;
  TAddressWatch watch;
  TUpdateClient client;
  TKeepCurrentSession session(LastUpdatePath(), kCommandCheckEverySeconds);
  session.TellProgress(every_check);
  for (;;) {
    // The clock decides, not the reason for waking: a pass that comes too early skips the check
    // and waits for what is left.
    if (std::chrono::steady_clock::now() >= *session.NextCheckAt()) {
      const TSessionStep step = session.Check(client, server, output);
      TellMemoryFailure(step);
      // Unlike in a single run, this does not end the program; the loop goes on to the next check,
      // by which time the file may be readable.
      if (step.settings_error) {
        std::fprintf(stderr, "kestrune-update: %s\n", step.settings_error->c_str());
      }
    }
    // Rounded up, because with 0.4 ms left a wait cut down to 0 would spin the loop until the
    // check is due, while 1 ms sleeps past it. An overdue check gives zero or a negative count,
    // which Wait raises to 0.
    const auto wait =
        std::chrono::ceil<TMillis>(*session.NextCheckAt() - std::chrono::steady_clock::now());
    switch (stop.Wait(wait.count(), watch)) {
      case TWake::kStop:
        // A stop is the expected end, so the status is 0 even when the last update failed; only a
        // failed log changes it.
        return output.Failed() ? kExitOutputFailed : kExitUpdated;
      case TWake::kAddressChange:
        // TakeChanges also clears the signal, so it has to be called on each such wake, or the
        // next Wait would return at once. The session is only told here; whether a check follows
        // is settled by NextCheckAt at the top of the loop.
        if (watch.TakeChanges()) session.AddressesChanged();
        break;
      // This can come before the check is due, for instance after a signal interrupted the wait.
      case TWake::kTimeout:
        break;
    }
  }
}

enum class TMode { kOnce, kIfChanged, kKeepCurrent, kCheckSettings };

constexpr char kVerboseOption[] = "--verbose";

// Empty for anything that is not a mode, which main then reports as unknown. --verbose is no mode,
// so it can stand beside any of these.
std::optional<TMode> ModeOption(const char* argument) {
  if (std::strcmp(argument, "--if-changed") == 0) return TMode::kIfChanged;
  if (std::strcmp(argument, "--keep-current") == 0) return TMode::kKeepCurrent;
  if (std::strcmp(argument, "--check-settings") == 0) return TMode::kCheckSettings;
  return std::nullopt;
}

}  // namespace

// Reads the arguments from left to right and starts no update or check until all are read. --help
// and --version act where they stand: "--help --bogus" prints the help and gives 0, while "--bogus
// --help" gives 2.
int main(int argc, char** argv) {
  // Comes before the arguments are looked at; when it fails, nothing else is done.
  if (!HardenStartup()) return kExitError;
#ifndef _WIN32
  // A reader that went away must cost a write, not the update.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  // One log serves whichever mode runs, so a failed write anywhere reaches the exit status.
  StdoutLog output;
  std::optional<std::string> server;
  // kOnce also stands for "no mode option yet", which the conflict test below relies on; it has no
  // option of its own.
  TMode mode = TMode::kOnce;
  bool options_done = false;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone "-" and an empty argument are not options and go to the server branch, as does
    // everything after "--", even "-x".
    if (!options_done && argument[0] == '-' && argument[1] != '\0') {
      if (std::strcmp(argument, "--") == 0) {
        options_done = true;
      } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        // The default server is made a std::string so that + joins texts. Write is used because
        // the help brings its own line ends.
        output.Write(kUsageBeforeServer + std::string(kDefaultServer) + kUsageAfterServer);
        return output.Failed() ? kExitOutputFailed : kExitUpdated;
      } else if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
        output.Write(std::string("kestrune-update ") + KESTRUNE_VERSION + "\n");
        return output.Failed() ? kExitOutputFailed : kExitUpdated;
      } else if (std::strcmp(argument, kVerboseOption) == 0 || std::strcmp(argument, "-v") == 0) {
        // Accepted with every mode, but only KeepCurrent is given it.
        verbose = true;
      } else if (const std::optional<TMode> chosen = ModeOption(argument)) {
        // Repeating an option is harmless; two different ones are a mistake.
        if (mode != TMode::kOnce && mode != *chosen) {
          // For "--if-changed --keep-current" the message names the second option, where the
          // conflict shows.
          return UsageError("conflicting option", argument);
        }
        mode = *chosen;
      } else {
        return UsageError("unknown option", argument);
      }
    } else {
      if (!server) server = argument;
    }
  }
  // No default case, so that a compiler can warn when a new mode is not handled here.
  switch (mode) {
    case TMode::kIfChanged:
      return UpdateIfChanged(server, output);
    case TMode::kKeepCurrent:
      return KeepCurrent(server, verbose, output);
    case TMode::kCheckSettings:
      return CheckSettingsHere(server, output);
    case TMode::kOnce:
      break;
  }
  return UpdateOnce(server, output);
}
