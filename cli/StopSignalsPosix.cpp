/*
 * Turns SIGTERM and SIGINT into a byte in a pipe, so that a stop arriving between two waits is
 * still there for the next poll. The constructor opens the pipe before it installs the handlers,
 * and the destructor restores the old handlers before it closes the pipe. Wait leaves the byte
 * unread, so later waits report the stop as well. The pipe and the saved handlers are global,
 * which allows one object at a time.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>

#include "cli/StopSignals.h"

namespace {

// The handler may only write; the loop reads the pipe.
int stop_pipe[2] = {-1, -1};
constexpr int kStopSignals[] = {SIGTERM, SIGINT};
struct sigaction previous[2];

void OnStop(int) {
  // The handler can interrupt code that is about to read errno.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(stop_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TStopSignals::TStopSignals() {
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe[0] = stop_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &action, &previous[i]);
  }
}

TStopSignals::~TStopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &previous[i], nullptr);
  }
  for (int& end : stop_pipe) {
    if (end >= 0) close(end);
    end = -1;
  }
}

TWake TStopSignals::Wait(std::int64_t timeout_ms, const TAddressWatch& watch) {
  // poll skips an entry whose descriptor is -1.
  pollfd waits[2] = {{stop_pipe[0], POLLIN, 0},
                     {watch.Watching() ? watch.WaitHandle() : -1, POLLIN, 0}};
  const int timeout = static_cast<int>(std::clamp<std::int64_t>(timeout_ms, 0, INT_MAX));
  const int ready = poll(waits, 2, timeout);
  if (ready < 0 && errno == EINTR) {
    // A stop's handler ran; its byte is in the pipe, read on the next wait.
    return Wait(0, watch);
  }
  if (ready <= 0) return TWake::kTimeout;
  if (waits[0].revents != 0) return TWake::kStop;
  return TWake::kAddressChange;
}
