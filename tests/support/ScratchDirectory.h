// Runs a test inside a fresh directory of its own, since the settings file
// is read from the current directory.
#ifndef KESTRUNE_TESTS_SUPPORT_SCRATCHDIRECTORY_H_
#define KESTRUNE_TESTS_SUPPORT_SCRATCHDIRECTORY_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class ScratchDirectory {
 public:
  ScratchDirectory()
      : previous_(std::filesystem::current_path()),
        directory_(std::filesystem::temp_directory_path() /
                   ("kestrune-test-" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(directory_);
    std::filesystem::current_path(directory_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path directory_;
};

#endif  // KESTRUNE_TESTS_SUPPORT_SCRATCHDIRECTORY_H_
