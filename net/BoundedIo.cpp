/*
 * Tries the socket first and polls only when it is not ready, so data or room already there costs
 * no wait. Each poll gets the time left until the one deadline, so many small steps cannot stretch
 * it.
 */
#include "net/BoundedIo.h"

#include "net/Deadline.h"
#include "net/SockFunc.h"

namespace {

// Both mean "try again", not a broken connection.
bool Retryable(int error) { return error == kErrorWouldBlock || error == kErrorInterrupted; }

}  // namespace

bool SendAllBytes(TSocketHandle handle, const char* bytes, std::size_t length,
                  std::chrono::steady_clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < length) {
    // May take only part: 300 of 1000 bytes leave 700 for the next round.
    const int count = SendBytes(handle, bytes + sent, static_cast<int>(length - sent), 0);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
    } else if (!Retryable(LastSocketError()) ||
               PollWritable(handle, MillisecondsUntil(deadline)) <= 0) {
      return false;
    }
  }
  return true;
}

int ReceiveSomeBytes(TSocketHandle handle, char* buffer, int capacity,
                     std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int count = ReceiveBytes(handle, buffer, capacity, 0);
    // 0 is passed on as well: the peer has closed.
    if (count >= 0) return count;
    if (!Retryable(LastSocketError())) return -1;
    // Told apart here: a successful wait may clear the platform's last error.
    const int ready = PollReadable(handle, MillisecondsUntil(deadline));
    if (ready == 0) return kReceiveTimedOut;
    if (ready < 0) return -1;
  }
}
