// Runs tests/support/update_server.py as a child process for C++ tests: a
// case file replayed on every connection, or the update service itself.
#ifndef KESTRUNE_TESTS_SUPPORT_SERVERPROCESS_H_
#define KESTRUNE_TESTS_SUPPORT_SERVERPROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class ServerProcess {
 public:
  // Replays the JSON case in `case_file` on every connection.
  static std::vector<std::string> Case(const std::string& case_file);
  // Answers like the update service, with the accounts in `accounts_file`.
  static std::vector<std::string> Service(const std::string& accounts_file);

  // Starts `python3 UPDATE_SERVER --host 127.0.0.1 --port 0 MODE...` and
  // waits for the port it prints. The interpreter is $PYTHON or python3
  // from PATH; the script is $UPDATE_SERVER. Throws std::runtime_error when
  // the server does not come up.
  explicit ServerProcess(const std::vector<std::string>& mode,
                         const std::vector<std::string>& extra_arguments = {});
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  // Stops the server and reaps it, so no test leaves one behind.
  ~ServerProcess();

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:PORT", as the client takes it on its command line.
  std::string address() const;
  pid_t pid() const { return pid_; }

 private:
  void Stop();

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::uint16_t port_ = 0;
};

// Runs `arguments` (the program first, looked up in PATH) to its end with its
// standard output and error collected; for tests that run commands.
struct CommandResult {
  int exit_status = -1;  // the exit code, or 128 + the signal that ended it
  std::string output;    // standard output and error, interleaved
};
CommandResult RunCommand(const std::vector<std::string>& arguments);

#endif  // KESTRUNE_TESTS_SUPPORT_SERVERPROCESS_H_
