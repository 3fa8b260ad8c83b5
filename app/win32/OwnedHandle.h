// The handles the window creates, each with the call that frees it.
#ifndef KESTRUNE_APP_WIN32_OWNEDHANDLE_H_
#define KESTRUNE_APP_WIN32_OWNEDHANDLE_H_

#include <windows.h>

#include "platform/Owned.h"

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
