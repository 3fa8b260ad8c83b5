// A network namespace of a test's own (Linux, needs root): the calling thread
// enters a fresh one with its loopback up, and goes back where it was when
// the object goes. Commands the thread starts (std::system, popen) run in it
// too, so `ip` needs no "-n". Every C++ test that needs interfaces or
// addresses of its own makes them here.
#ifndef KESTRUNE_TESTS_SUPPORT_NETWORKNAMESPACE_H_
#define KESTRUNE_TESTS_SUPPORT_NETWORKNAMESPACE_H_

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

class TNetworkNamespace {
 public:
  TNetworkNamespace() {
    if (geteuid() != 0) {
      why_ = "a network namespace of its own needs root";
      return;
    }
    original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (unshare(CLONE_NEWNET) != 0) {
      why_ = std::string("cannot make a network namespace: ") + std::strerror(errno);
      return;
    }
    const int status = std::system("ip link set lo up");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      why_ = "the ip command (iproute2) is not installed";
    } else if (status != 0) {
      why_ = "ip link set lo up failed";
    }
  }
  ~TNetworkNamespace() {
    if (original_ < 0) return;
    setns(original_, CLONE_NEWNET);
    close(original_);
  }
  TNetworkNamespace(const TNetworkNamespace&) = delete;
  TNetworkNamespace& operator=(const TNetworkNamespace&) = delete;

  // Why the thread is not in a namespace of its own; empty once it is.
  const std::string& Why() const { return why_; }

  // `ip` with `arguments` in the namespace; true when it succeeded.
  static bool Ip(const std::string& arguments) {
    return std::system(("ip " + arguments).c_str()) == 0;
  }

  // An interface named `link` that is down and leads nowhere: a dummy one,
  // or, where the kernel has no dummy driver, a veth pair with both ends
  // inside (the other end, `link`p, up). Either carries addresses alike.
  static bool AddSpareLink(const std::string& link) {
    return Ip("link add " + link + " type dummy 2>/dev/null") ||
           (Ip("link add " + link + " type veth peer name " + link + "p") &&
            Ip("link set " + link + "p up"));
  }

 private:
  int original_ = -1;
  std::string why_;
};

#endif  // KESTRUNE_TESTS_SUPPORT_NETWORKNAMESPACE_H_
