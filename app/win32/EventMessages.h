// Turns an event that another thread signals into a message to the window,
// so that the window's thread learns of it in its own message loop.
#ifndef KESTRUNE_APP_WIN32_EVENTMESSAGES_H_
#define KESTRUNE_APP_WIN32_EVENTMESSAGES_H_

#include <windows.h>

#include "platform/Owned.h"

// Waits for the callbacks under way, so that none runs after its owner.
inline void UnregisterWaitAndCallbacks(HANDLE wait) {
  UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
}

class TEventMessages {
 public:
  // Posts `message` to `window` each time `event`, an auto-reset event, is
  // signalled. Does nothing when the system refuses the wait.
  TEventMessages(HANDLE event, HWND window, UINT message);
  // The callback holds this object's address: it never moves.
  TEventMessages(const TEventMessages&) = delete;
  TEventMessages& operator=(const TEventMessages&) = delete;

 private:
  static void CALLBACK Signalled(void* self, BOOLEAN timed_out);

  HWND window_;
  UINT message_;
  // Unregistering returns once no callback runs any more; declared last,
  // so that it goes first, while what the callback reads is still there.
  TOwned<HANDLE, UnregisterWaitAndCallbacks> wait_;
};

#endif  // KESTRUNE_APP_WIN32_EVENTMESSAGES_H_
