// The working directory, where the settings file is read, as the settings
// check names it: one backend per platform, so that the Windows programs do
// without std::filesystem, whose path conversions bring the C++ library's
// whole locale machinery into a static program.
#ifndef KESTRUNE_UPDATE_SETTINGS_WORKINGDIRECTORY_H_
#define KESTRUNE_UPDATE_SETTINGS_WORKINGDIRECTORY_H_

#include <string>
#include <vector>

// The directory's path, in the 8-bit text the program uses (the ANSI code
// page on Windows); empty when it cannot be read.
std::string WorkingDirectoryPath();

// `name` inside the working directory: WorkingDirectoryPath() and `name`
// joined by the platform's separator.
std::string InWorkingDirectory(const std::string& name);

// The names of the directory's entries, without "." and "..". A name the
// 8-bit text cannot hold is left out: it cannot be a mistyped settings file.
std::vector<std::string> WorkingDirectoryNames();

#endif  // KESTRUNE_UPDATE_SETTINGS_WORKINGDIRECTORY_H_
