#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "process/StartupHardening.h"

bool HardenStartup() {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one: the lower
    // ones are open by now.
    if (open("/dev/null", O_RDWR) != standard) return false;
  }
  prctl(PR_SET_DUMPABLE, 0);
  return true;
}
