#include "app/win32/WindowTimer.h"

void TWindowTimer::SetEnabled(bool enabled) {
  if (window_ == nullptr) return;
  if (enabled) {
    enabled_ = SetTimer(window_, id_, interval_ms_, nullptr) != 0;
  } else if (enabled_) {
    KillTimer(window_, id_);
    enabled_ = false;
  }
}
