/*
 * Starts child processes with their output going into a pipe, and reaps them. The server object
 * reads its child's standard output until a whole line has come, takes the port from it and keeps
 * the child running until it is stopped. The command runner instead reads both output streams to
 * their end and then collects the exit status. Both use the same spawn helper, whose caller must
 * close the read end and reap the process.
 */
#include "tests/support/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "net/Deadline.h"

extern char** environ;

namespace {

constexpr int kStartupTimeoutMs = 15000;
constexpr auto kStopGrace = std::chrono::seconds(3);

std::string EnvironmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset.
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Spawns `arguments` with standard output (and, if `merge_stderr`, error)
// going into a new pipe; returns the read end. The pipe's ends are
// close-on-exec, so no other child inherits them.
pid_t Spawn(const std::vector<std::string>& arguments, bool merge_stderr, int* read_end) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error(ErrnoText("pipe2"));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 is not close-on-exec, so the child keeps the pipe as its standard output
  // while the two original ends close.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (merge_stderr) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);

  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must stay unchanged until the spawn
  // returns.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp returns its error code, so the message below is made from `error` and not from
  // errno.
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end, or reading would never reach the end of the output
  // after the child is gone.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
  }
  *read_end = pipe_fds[0];
  return pid;
}

int WaitStatusToExit(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by signal 9 gives 137, as a shell would report it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::vector<std::string> ServerProcess::Case(const std::string& case_file) {
  return {"--case", case_file};
}

std::vector<std::string> ServerProcess::Service(const std::string& accounts_file) {
  return {"--service", accounts_file};
}

ServerProcess::ServerProcess(const std::vector<std::string>& mode,
                             const std::vector<std::string>& extra_arguments) {
  const std::string script = EnvironmentOr("UPDATE_SERVER", "");
  if (script.empty()) throw std::runtime_error("UPDATE_SERVER names no server script");
  std::vector<std::string> arguments = {
      EnvironmentOr("PYTHON", "python3"), script, "--host", "127.0.0.1", "--port", "0"};
  arguments.insert(arguments.end(), mode.begin(), mode.end());
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  pid_ = Spawn(arguments, false, &stdout_fd_);

  // The server prints its port once it listens; nothing else comes on stdout.
  std::string line;
  // One deadline covers all rounds of the loop, so neither interrupted waits nor output in small
  // pieces can stretch it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartupTimeoutMs);
  while (line.find('\n') == std::string::npos) {
    pollfd entry{stdout_fd_, POLLIN, 0};
    const int ready = poll(&entry, 1, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // The destructor does not run when the constructor throws, so each failure after the spawn
      // has to stop the child itself.
      Stop();
      throw std::runtime_error("the update server printed no port in time");
    }
    char buffer[64];
    const ssize_t count = read(stdout_fd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // poll also reports a closed pipe; the read then returns 0, which means the server has ended.
    if (count <= 0) {
      Stop();
      throw std::runtime_error("the update server ended before it printed its port");
    }
    line.append(buffer, static_cast<std::size_t>(count));
  }
  // Text that does not start with a number gives 0, which the range check turns down.
  const long port = std::strtol(line.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) {
    Stop();
    throw std::runtime_error("the update server printed no port but: " + line);
  }
  port_ = static_cast<std::uint16_t>(port);
}

ServerProcess::~ServerProcess() { Stop(); }

std::string ServerProcess::address() const { return "127.0.0.1:" + std::to_string(port_); }

void ServerProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + kStopGrace;
    int status = 0;
    pid_t reaped = 0;
    // waitpid gives 0 while the child still runs, so this looks every 10 ms until the child is
    // reaped or the grace period is over.
    while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reaped == 0) {
      // SIGKILL cannot be caught or ignored, so the wait that follows needs no time limit.
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    // Makes a second call harmless: the system may give a reaped process id to another process,
    // which must not get the signal.
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

CommandResult RunCommand(const std::vector<std::string>& arguments) {
  int read_end = -1;
  const pid_t pid = Spawn(arguments, true, &read_end);
  CommandResult result;
  char buffer[4096];
  for (;;) {
    // Read to the end before waiting: a child with more output than the pipe holds would block on
    // writing, and a wait placed first would never return.
    const ssize_t count = read(read_end, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(count));
  }
  close(read_end);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  result.exit_status = WaitStatusToExit(status);
  return result;
}
