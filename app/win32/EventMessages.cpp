/*
 * A thread-pool wait runs the static callback on each signal, and the callback only posts the
 * message, so the real work stays with the window's thread.
 */
#include "app/win32/EventMessages.h"

TEventMessages::TEventMessages(HANDLE event, HWND window, UINT message)
    : window_(window), message_(message) {
  HANDLE wait = nullptr;
  if (RegisterWaitForSingleObject(&wait, event, &TEventMessages::Signalled, this, INFINITE,
                                  WT_EXECUTEDEFAULT)) {
    wait_.Reset(wait);
  }
}

void CALLBACK TEventMessages::Signalled(void* self, BOOLEAN) {
  const auto* messages = static_cast<const TEventMessages*>(self);
  PostMessageW(messages->window_, messages->message_, 0, 0);
}
