// A shared library opened only when a path of the program needs it, so that
// the programs start without it and run without it installed, and the
// functions called in it, each resolved once by name.
#ifndef KESTRUNE_PLATFORM_RUNTIMELIBRARY_H_
#define KESTRUNE_PLATFORM_RUNTIMELIBRARY_H_

#include <dlfcn.h>

#include <memory>
#include <string>

class TRuntimeLibrary {
 public:
  // The libraries opened this way keep threads or per-thread state of
  // their own once used, so the file is never unmapped: RTLD_NODELETE keeps
  // it in place when the handle closes at exit.
  explicit TRuntimeLibrary(const char* file)
      : file_(file), handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    if (!handle_) problem_ = file_ + " is not installed";
  }

  // Sets `function` to the library's function `name`, searched in the
  // library and then in what it depends on. The first that cannot be
  // found, or a library that could not be opened, is the Problem().
  template <typename T>
  void Resolve(const char* name, T& function) {
    if (!handle_) return;
    function = reinterpret_cast<T>(dlsym(handle_.get(), name));
    if (function == nullptr && problem_.empty()) problem_ = file_ + " lacks " + name;
  }

  // Empty when the library is open and every function asked for is there.
  const std::string& Problem() const { return problem_; }

 private:
  struct TClose {
    void operator()(void* handle) const { dlclose(handle); }
  };

  std::string file_;
  std::unique_ptr<void, TClose> handle_;
  std::string problem_;
};

#endif  // KESTRUNE_PLATFORM_RUNTIMELIBRARY_H_
