/*
 * Turns start at login on and off by writing or deleting a shell link in the user's Startup
 * folder. The constructor works out the link's full path once, and both Enabled and Set go by it,
 * so the file itself is the record of the setting. To turn it on, Set builds the link through COM,
 * which it starts just for that call; a failure comes back as false with a sentence in `problem`.
 */
#include "app/win32/StartupShortcut.h"

#include <windows.h>
// The shell's headers need the types of windows.h.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "update/state/WidePath.h"

namespace {

constexpr wchar_t kShortcutName[] = L"\\Kestrune.lnk";
constexpr wchar_t kDescription[] =
    L"Tell your dynamic DNS service this computer's current IPv4 address";

std::wstring StartupFolder() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &folder) == S_OK) path = folder;
  // Freed on failure too, as the shell call requires; a null pointer is ignored.
  CoTaskMemFree(folder);
  return path;
}

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that was cut fills the whole buffer, so 260 returned for a size of 260 means another
    // try with 520.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Releases a COM interface once, when it goes. By hand rather than
// platform/Owned.h: the system writes the pointer in place, through Receive().
template <typename Interface>
class TComPointer {
 public:
  TComPointer() = default;
  ~TComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  TComPointer(const TComPointer&) = delete;
  TComPointer& operator=(const TComPointer&) = delete;
  Interface** Receive() { return &pointer_; }
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

// COM for this thread while it lives, as the shell's link object needs. No
// handle: it undoes this thread's start of COM, and only when that succeeded.
class TComApartment {
 public:
  TComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~TComApartment() {
    // A failed start must not be balanced, or it would undo a start made elsewhere on this thread.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

TStartupShortcut::TStartupShortcut(std::string folder)
    : folder_(std::move(folder)), path_(StartupFolder()) {
  // Without a folder the path stays empty, which is what Enabled and Set test for.
  if (!path_.empty()) path_ += kShortcutName;
}

bool TStartupShortcut::Enabled() const {
  return !path_.empty() && GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool TStartupShortcut::Set(bool enabled, std::string& problem) {
  if (path_.empty()) {
    problem = "Windows names no Startup folder for this user.";
    return false;
  }
  if (!enabled) {
    // A shortcut that is already gone counts as turned off.
    if (DeleteFileW(path_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    problem = "The shortcut in the Startup folder could not be removed (error " +
              std::to_string(GetLastError()) + ").";
    return false;
  }
  const std::wstring program = ProgramPath();
  const std::wstring folder = WidePath(folder_);
  // Declared before the pointers so that it goes after them: they must release their objects while
  // COM still runs.
  const TComApartment apartment;
  TComPointer<IShellLinkW> link;
  TComPointer<IPersistFile> file;
  // Each step runs only when those before it succeeded, so neither pointer is used while null.
  // Save replaces a shortcut already there.
  const bool made =
      !program.empty() && !folder.empty() &&
      SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(link.Receive()))) &&
      SUCCEEDED(link->SetPath(program.c_str())) && SUCCEEDED(link->SetArguments(L"--tray")) &&
      SUCCEEDED(link->SetWorkingDirectory(folder.c_str())) &&
      SUCCEEDED(link->SetIconLocation(program.c_str(), 0)) &&
      SUCCEEDED(link->SetDescription(kDescription)) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Receive()))) &&
      SUCCEEDED(file->Save(path_.c_str(), TRUE));
  if (!made) problem = "The shortcut in the Startup folder could not be made.";
  return made;
}
