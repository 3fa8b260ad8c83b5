// One owner for any handle that is freed by one call: it frees its handle
// once, when it goes or takes another. Each platform names its handles and
// their free calls beside the code that uses them.
#ifndef KESTRUNE_PLATFORM_OWNED_H_
#define KESTRUNE_PLATFORM_OWNED_H_

#include <utility>

// `kNone` is the value that holds nothing, which is never freed: a null
// handle, or -1 for a descriptor of the C library.
template <typename Handle, void (*Free)(Handle), Handle kNone = Handle{}>
class TOwned {
 public:
  TOwned() = default;
  explicit TOwned(Handle handle) : handle_(handle) {}
  ~TOwned() { Reset(); }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  TOwned(TOwned&& other) noexcept : handle_(other.Release()) {}
  TOwned& operator=(TOwned&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  Handle get() const { return handle_; }
  // Gives the handle up without freeing it, for a handle the system freed
  // or one that its taker frees itself.
  Handle Release() { return std::exchange(handle_, kNone); }
  void Reset(Handle handle = kNone) {
    if (handle_ != kNone) Free(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = kNone;
};

#endif  // KESTRUNE_PLATFORM_OWNED_H_
