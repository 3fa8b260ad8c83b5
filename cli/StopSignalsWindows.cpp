#include <windows.h>

#include <algorithm>

#include "cli/StopSignals.h"

namespace {

// Set by the console's handler thread; the loop waits on it. A plain handle
// rather than an owner: the handler, a plain function, reads it, and it is
// closed only after the handler is removed.
HANDLE stop_event = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
  SetEvent(stop_event);
  return TRUE;
}

}  // namespace

TStopSignals::TStopSignals() {
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TStopSignals::~TStopSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  if (stop_event != nullptr) CloseHandle(stop_event);
  stop_event = nullptr;
}

TWake TStopSignals::Wait(std::int64_t timeout_ms, const TAddressWatch& watch) {
  HANDLE waits[2] = {stop_event, watch.WaitHandle()};
  const DWORD count = watch.Watching() ? 2 : 1;
  const DWORD timeout = static_cast<DWORD>(std::clamp<std::int64_t>(timeout_ms, 0, INFINITE - 1));
  const DWORD ready = WaitForMultipleObjects(count, waits, FALSE, timeout);
  if (ready == WAIT_OBJECT_0) return TWake::kStop;
  if (ready == WAIT_OBJECT_0 + 1) return TWake::kAddressChange;
  return TWake::kTimeout;
}
