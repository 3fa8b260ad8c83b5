/*
 * Sets and kills a window's timer; without a window, does nothing.
 */
#include "app/win32/WindowTimer.h"

void TWindowTimer::Start(UINT wait_ms) {
  if (window_ != nullptr) SetTimer(window_, id_, wait_ms, nullptr);
}

void TWindowTimer::Stop() {
  if (window_ != nullptr) KillTimer(window_, id_);
}
