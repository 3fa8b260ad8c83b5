// One window program per user session: a second start shows the running
// one's window and ends.
#ifndef KESTRUNE_APP_WIN32_SINGLEINSTANCE_H_
#define KESTRUNE_APP_WIN32_SINGLEINSTANCE_H_

#include <windows.h>

#include "app/win32/OwnedHandle.h"

// The message a second start posts to the running window: show yourself.
UINT ShowRunningWindowMessage();

class TSingleInstance {
 public:
  TSingleInstance();

  // True when another instance runs in this session: its window has been
  // asked to show itself, and this one should end.
  bool AskRunningInstance() const;

 private:
  // Held for the process's life: its existence is what tells a second start.
  TOwnedHandle mutex_;
  bool first_ = true;
};

#endif  // KESTRUNE_APP_WIN32_SINGLEINSTANCE_H_
