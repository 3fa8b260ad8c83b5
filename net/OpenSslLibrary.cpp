#include "net/OpenSslLibrary.h"

#include <dlfcn.h>

#include <memory>

namespace openssl {
namespace {

// The file the headers this was built with belong to: OpenSSL keeps its
// binary interface within one major version, and names the file after it.
static_assert(OPENSSL_VERSION_MAJOR == 3, "built for libssl.so.3: name the new major's file");
constexpr const char* kLibraryFile = "libssl.so.3";

struct TCloseLibrary {
  void operator()(void* handle) const { dlclose(handle); }
};

// OpenSSL keeps per-thread state and an exit handler of its own once used,
// so the library is never unmapped: RTLD_NODELETE keeps it in place when
// the owner closes its handle at exit (libcrypto is built that way too).
struct TLoaded {
  std::unique_ptr<void, TCloseLibrary> handle;
  TFunctions functions{};
  std::string problem;
};

template <typename T>
void Resolve(void* handle, const char* name, T& function, std::string& problem) {
  // Searches libssl and then what it depends on, which is where libcrypto's
  // functions are found.
  function = reinterpret_cast<T>(dlsym(handle, name));
  if (function == nullptr && problem.empty()) {
    problem = std::string(kLibraryFile) + " lacks " + name;
  }
}

TLoaded LoadOnce() {
  TLoaded loaded;
  loaded.handle.reset(dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!loaded.handle) {
    loaded.problem = std::string(kLibraryFile) + " is not installed";
    return loaded;
  }
#define KESTRUNE_OPENSSL_RESOLVE(name) \
  Resolve(loaded.handle.get(), #name, loaded.functions.name, loaded.problem);
  KESTRUNE_OPENSSL_FUNCTIONS(KESTRUNE_OPENSSL_RESOLVE)
#undef KESTRUNE_OPENSSL_RESOLVE
  return loaded;
}

}  // namespace

const TFunctions* Load(std::string& problem) {
  static const TLoaded loaded = LoadOnce();
  if (!loaded.problem.empty()) {
    problem = loaded.problem;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace openssl
