/*
 * Reports the process's current directory and the names in it as ANSI code page text. Both the
 * path and the names are fetched through the wide Windows calls and go through Ansi, which refuses
 * text it can't convert exactly. InWorkingDirectory builds on WorkingDirectoryPath.
 */
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/settings/WorkingDirectory.h"

namespace {

// The ANSI code page's text for `wide`; none when a character has no place
// in it.
std::optional<std::string> Ansi(const std::wstring& wide) {
  // Handled apart because WideCharToMultiByte fails on a length of 0, which would look like lost
  // text.
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  BOOL lost = FALSE;
  // The first call only measures. Without WC_NO_BEST_FIT_CHARS a character could turn into a
  // lookalike without `lost` being set.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, &lost);
  if (length <= 0 || lost) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, text.data(), length, nullptr,
                      nullptr);
  return text;
}

}  // namespace

std::string WorkingDirectoryPath() {
  // With no buffer the call returns the size needed, including the closing zero.
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return "";
  std::wstring wide(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, wide.data());
  // A result of `size` or more means the directory changed to a longer one between the two calls,
  // and the buffer was not filled.
  if (length == 0 || length >= size) return "";
  wide.resize(length);
  return Ansi(wide).value_or("");
}

std::string InWorkingDirectory(const std::string& name) {
  std::string path = WorkingDirectoryPath();
  // A drive's root such as "C:\" already ends in a separator, so none is added there.
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path + name;
}

std::vector<std::string> WorkingDirectoryNames() {
  struct TFindClose {
    void operator()(HANDLE find) const { FindClose(find); }
  };
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE first = FindFirstFileW(L".\\*", &found);
  if (first == INVALID_HANDLE_VALUE) return names;
  // Takes the handle only after the check above, so FindClose never gets INVALID_HANDLE_VALUE and
  // runs on each way out of the loop.
  const std::unique_ptr<void, TFindClose> find(first);
  do {
    const std::wstring wide = found.cFileName;
    if (wide == L"." || wide == L"..") continue;
    // A name the code page can't hold is left out of the list, and the search goes on.
    if (std::optional<std::string> name = Ansi(wide)) names.push_back(std::move(*name));
  } while (FindNextFileW(find.get(), &found));
  return names;
}
