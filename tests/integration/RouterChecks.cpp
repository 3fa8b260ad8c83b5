// Asks the router for its public address again and again in one process, as
// a program left running for weeks does, and prints after each check the
// process's threads and descriptors and the check's lines, for
// test_router_threads.py to read. Run in the LAN's namespace:
//
//   router-checks COUNT BOUND_MS EVERY_MS
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "net/SockFunc.h"
#include "update/address/router/RouterAddress.h"
#include "update/address/router/RouterAsks.h"

namespace {

int Entries(const char* directory_path) {
  DIR* directory = opendir(directory_path);
  if (directory == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(directory);
  return count;
}

class PrintedLines : public LogSink {
 public:
  void AddLine(const std::string& text) override { std::cout << "  " << text << '\n'; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: router-checks COUNT BOUND_MS EVERY_MS\n";
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const std::chrono::milliseconds bound(std::atoi(argv[2]));
  const std::chrono::milliseconds every(std::atoi(argv[3]));
  const auto start = std::chrono::steady_clock::now();
  StartSockets();
  TRouterAsks asks;
  PrintedLines log;
  for (int check = 1; check <= count; ++check) {
    std::this_thread::sleep_until(start + (check - 1) * every);
    FindRouterAddress(asks, log, bound);
    // The listing's own descriptor is not counted.
    std::cout << "check " << check << " threads " << Entries("/proc/self/task") << " descriptors "
              << Entries("/proc/self/fd") - 1 << std::endl;
  }
  return 0;
}
