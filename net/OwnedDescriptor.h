// A descriptor of the C library (a file, a pipe, a socket on Linux) with
// one owner, who closes it once, on every path.
#ifndef KESTRUNE_NET_OWNEDDESCRIPTOR_H_
#define KESTRUNE_NET_OWNEDDESCRIPTOR_H_

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <utility>

class TOwnedDescriptor {
 public:
  TOwnedDescriptor() = default;
  explicit TOwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
  TOwnedDescriptor(TOwnedDescriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)) {}
  TOwnedDescriptor& operator=(TOwnedDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  TOwnedDescriptor(const TOwnedDescriptor&) = delete;
  TOwnedDescriptor& operator=(const TOwnedDescriptor&) = delete;
  ~TOwnedDescriptor() { Close(); }

  int get() const { return descriptor_; }

  // Closes now; false when closing reported an error, which for a file
  // means that its last writes may not have reached it.
  bool Close() {
    if (descriptor_ < 0) return true;
    return close(std::exchange(descriptor_, -1)) == 0;
  }

 private:
  int descriptor_ = -1;
};

#endif  // KESTRUNE_NET_OWNEDDESCRIPTOR_H_
