/*
 * Asks the system afresh on each call and keeps nothing, so a change of directory shows in the
 * next answer.
 */
#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "update/settings/WorkingDirectory.h"

std::string WorkingDirectoryPath() {
  std::string path(4096, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return "";
  // getcwd ends the path with a NUL: "/home" keeps 5 of the 4096 characters.
  path.resize(path.find('\0'));
  return path;
}

std::string InWorkingDirectory(const std::string& name) {
  std::string path = WorkingDirectoryPath();
  // The root already ends in a slash, so "/" and "a" give "/a".
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

std::vector<std::string> WorkingDirectoryNames() {
  struct TCloseDirectory {
    void operator()(DIR* directory) const { closedir(directory); }
  };
  std::vector<std::string> names;
  const std::unique_ptr<DIR, TCloseDirectory> directory(opendir("."));
  if (!directory) return names;
  while (const dirent* entry = readdir(directory.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}
