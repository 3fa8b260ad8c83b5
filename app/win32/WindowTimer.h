// A timer that goes off once, as a WM_TIMER message to its window.
#ifndef KESTRUNE_APP_WIN32_WINDOWTIMER_H_
#define KESTRUNE_APP_WIN32_WINDOWTIMER_H_

#include <windows.h>

// By hand: a timer is killed by its window and id.
class TWindowTimer {
 public:
  explicit TWindowTimer(UINT_PTR id) : id_(id) {}
  ~TWindowTimer() { Stop(); }
  TWindowTimer(const TWindowTimer&) = delete;
  TWindowTimer& operator=(const TWindowTimer&) = delete;

  void Attach(HWND window) { window_ = window; }
  UINT_PTR Id() const { return id_; }
  // Starts a full wait, also when the timer was running. Windows itself
  // makes a shorter wait USER_TIMER_MINIMUM.
  void Start(UINT wait_ms);
  // Called also when its WM_TIMER came, since Windows repeats the message.
  void Stop();

 private:
  const UINT_PTR id_;
  HWND window_ = nullptr;
};

#endif  // KESTRUNE_APP_WIN32_WINDOWTIMER_H_
