// Owners for the handles the window creates: each frees its handle once,
// when it goes or takes another.
#ifndef KESTRUNE_APP_WIN32_OWNEDHANDLE_H_
#define KESTRUNE_APP_WIN32_OWNEDHANDLE_H_

#include <windows.h>

#include <utility>

template <typename Handle, void (*Free)(Handle)>
class TOwned {
 public:
  TOwned() = default;
  explicit TOwned(Handle handle) : handle_(handle) {}
  ~TOwned() { Reset(); }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  TOwned(TOwned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  TOwned& operator=(TOwned&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }

  Handle get() const { return handle_; }
  // Gives the handle up without freeing it, for a handle the system freed.
  Handle Release() { return std::exchange(handle_, nullptr); }
  void Reset(Handle handle = nullptr) {
    if (handle_ != nullptr) Free(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

// The system's functions are imported from DLLs, so their addresses are no
// constants a template can hold; these are.
inline void FreeIcon(HICON icon) { DestroyIcon(icon); }
inline void FreeMenu(HMENU menu) { DestroyMenu(menu); }
inline void FreeFont(HFONT font) { DeleteObject(font); }
inline void FreeWindow(HWND window) { DestroyWindow(window); }
inline void FreeHandle(HANDLE handle) { CloseHandle(handle); }

using TOwnedIcon = TOwned<HICON, FreeIcon>;
using TOwnedMenu = TOwned<HMENU, FreeMenu>;
using TOwnedFont = TOwned<HFONT, FreeFont>;
using TOwnedWindow = TOwned<HWND, FreeWindow>;
using TOwnedHandle = TOwned<HANDLE, FreeHandle>;

#endif  // KESTRUNE_APP_WIN32_OWNEDHANDLE_H_
