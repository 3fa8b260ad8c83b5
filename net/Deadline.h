// The time left until a deadline, as the timeout of one wait. Every bounded
// wait in the program keeps a deadline rather than a remaining time, so that
// interrupted and repeated waits never stretch the bound.
#ifndef KESTRUNE_NET_DEADLINE_H_
#define KESTRUNE_NET_DEADLINE_H_

#include <chrono>

// Whole milliseconds until `deadline`; 0 once it has passed, so that the
// last wait only looks whether something is ready.
inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

#endif  // KESTRUNE_NET_DEADLINE_H_
