// Turns an event that another thread signals into a message to the window,
// so that the window's thread learns of it in its own message loop.
#ifndef KESTRUNE_APP_WIN32_EVENTMESSAGES_H_
#define KESTRUNE_APP_WIN32_EVENTMESSAGES_H_

#include <windows.h>

class TEventMessages {
 public:
  // Posts `message` to `window` each time `event`, an auto-reset event, is
  // signalled. Does nothing when the system refuses the wait.
  TEventMessages(HANDLE event, HWND window, UINT message);
  // Returns once no callback runs any more.
  ~TEventMessages();
  TEventMessages(const TEventMessages&) = delete;
  TEventMessages& operator=(const TEventMessages&) = delete;

 private:
  static void CALLBACK Signalled(void* self, BOOLEAN timed_out);

  HWND window_;
  UINT message_;
  HANDLE wait_ = nullptr;
};

#endif  // KESTRUNE_APP_WIN32_EVENTMESSAGES_H_
