// The files in which the client keeps what must survive a restart: where
// they live, and how they are read and replaced, one backend per platform
// (update/state/StateFilePosix.cpp, update/state/StateFileWindows.cpp). Paths are UTF-8
// on Windows, bytes as they stand elsewhere.
#ifndef KESTRUNE_UPDATE_STATE_STATEFILE_H_
#define KESTRUNE_UPDATE_STATE_STATEFILE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The path of the state file `name` in the program's own state folder, or
// the empty text when the system names no such folder.
std::string StateFilePath(std::string_view name);

// The whole content of the regular file at `path`, or nothing when it cannot
// be opened or read, is anything but a regular file, or holds more than
// `limit` bytes.
std::optional<std::string> ReadStateFile(const std::string& path, std::size_t limit);

// Puts `bytes` in place of the file at `path` in one step, through a
// temporary file beside it that is flushed to disk before it is renamed,
// and creates the missing folders above it. Whatever fails leaves the old
// file as it was and removes the temporary one.
bool ReplaceStateFile(const std::string& path, std::string_view bytes);

#endif  // KESTRUNE_UPDATE_STATE_STATEFILE_H_
