#include "app/win32/SingleInstance.h"

#include "app/win32/MainForm.h"

namespace {

// "Local\": one instance per session, as each user's desktop is one.
constexpr wchar_t kMutexName[] = L"Local\\Kestrune.WindowProgram";
constexpr DWORD kFindWindowMs = 2000;
constexpr DWORD kFindWindowStepMs = 50;

}  // namespace

UINT ShowRunningWindowMessage() {
  static const UINT message = RegisterWindowMessageW(L"Kestrune.ShowWindow");
  return message;
}

TSingleInstance::TSingleInstance() : mutex_(CreateMutexW(nullptr, FALSE, kMutexName)) {
  first_ = mutex_.get() == nullptr || GetLastError() != ERROR_ALREADY_EXISTS;
}

bool TSingleInstance::AskRunningInstance() const {
  if (first_) return false;
  // The running instance may still be making its window.
  for (DWORD waited = 0; waited < kFindWindowMs; waited += kFindWindowStepMs) {
    if (const HWND running = FindWindowW(kFormClassName, nullptr)) {
      // A program the user just started may bring another to the front; the
      // running one may not by itself.
      DWORD process = 0;
      GetWindowThreadProcessId(running, &process);
      AllowSetForegroundWindow(process);
      PostMessageW(running, ShowRunningWindowMessage(), 0, 0);
      return true;
    }
    Sleep(kFindWindowStepMs);
  }
  return true;
}
