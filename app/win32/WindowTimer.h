// A timer that ticks as WM_TIMER messages to its window, and knows whether
// it is running, which Windows does not tell.
#ifndef KESTRUNE_APP_WIN32_WINDOWTIMER_H_
#define KESTRUNE_APP_WIN32_WINDOWTIMER_H_

#include <windows.h>

// By hand: a timer is killed by its window and id, and only while it runs.
class TWindowTimer {
 public:
  TWindowTimer(UINT_PTR id, UINT interval_ms) : id_(id), interval_ms_(interval_ms) {}
  ~TWindowTimer() { SetEnabled(false); }
  TWindowTimer(const TWindowTimer&) = delete;
  TWindowTimer& operator=(const TWindowTimer&) = delete;

  void Attach(HWND window) { window_ = window; }
  UINT_PTR Id() const { return id_; }
  bool Enabled() const { return enabled_; }
  // Enabling starts a full interval, also when the timer was running.
  void SetEnabled(bool enabled);

 private:
  const UINT_PTR id_;
  const UINT interval_ms_;
  HWND window_ = nullptr;
  bool enabled_ = false;
};

#endif  // KESTRUNE_APP_WIN32_WINDOWTIMER_H_
