// A descriptor of the C library (a file, a directory, a pipe) with one
// owner, who closes it once, on every path.
#ifndef KESTRUNE_PLATFORM_OWNEDDESCRIPTOR_H_
#define KESTRUNE_PLATFORM_OWNEDDESCRIPTOR_H_

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/Owned.h"

// Closing when the owner goes has nobody to tell of an error; Close() does.
inline void CloseDescriptor(int descriptor) { close(descriptor); }

class TOwnedDescriptor {
 public:
  TOwnedDescriptor() = default;
  explicit TOwnedDescriptor(int descriptor) : descriptor_(descriptor) {}

  int get() const { return descriptor_.get(); }

  // Closes now; false when closing reported an error, which for a file
  // means that its last writes may not have reached it.
  bool Close() {
    const int descriptor = descriptor_.Release();
    return descriptor < 0 || close(descriptor) == 0;
  }

 private:
  TOwned<int, CloseDescriptor, -1> descriptor_;
};

#endif  // KESTRUNE_PLATFORM_OWNEDDESCRIPTOR_H_
