// The program's two clocks, each with its own type so that a time read from
// one can never be stored as a time of the other. Schedules, waits, back-off
// and caches follow the steady clock, which no one can set; the wall clock
// only dates what is remembered across restarts or shown to people.
#ifndef KESTRUNE_UPDATE_TIME_CLOCKS_H_
#define KESTRUNE_UPDATE_TIME_CLOCKS_H_

#include <chrono>

using TSteadyTime = std::chrono::steady_clock::time_point;
using TWallTime = std::chrono::system_clock::time_point;
// A span of time, on either clock.
using TMillis = std::chrono::milliseconds;

// Both clocks read at one moment: what a decision needs to schedule and to
// date.
struct TNow {
  TSteadyTime steady;
  TWallTime wall;
};

inline TNow ReadClocks() {
  return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

#endif  // KESTRUNE_UPDATE_TIME_CLOCKS_H_
