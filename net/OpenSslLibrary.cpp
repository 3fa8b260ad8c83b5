#include "net/OpenSslLibrary.h"

#include "platform/RuntimeLibrary.h"

namespace openssl {
namespace {

// The file the headers this was built with belong to: OpenSSL keeps its
// binary interface within one major version, and names the file after it.
static_assert(OPENSSL_VERSION_MAJOR == 3, "built for libssl.so.3: name the new major's file");
constexpr const char* kLibraryFile = "libssl.so.3";

// OpenSSL keeps per-thread state and an exit handler of its own once used:
// the library stays mapped for the process's life (libcrypto is built that
// way too). Its functions are searched in libssl and then in what it
// depends on, which is where libcrypto's are found.
struct TLoaded {
  TRuntimeLibrary library{kLibraryFile};
  TFunctions functions{};
};

TLoaded LoadOnce() {
  TLoaded loaded;
#define KESTRUNE_OPENSSL_RESOLVE(name) loaded.library.Resolve(#name, loaded.functions.name);
  KESTRUNE_OPENSSL_FUNCTIONS(KESTRUNE_OPENSSL_RESOLVE)
#undef KESTRUNE_OPENSSL_RESOLVE
  return loaded;
}

}  // namespace

const TFunctions* Load(std::string& problem) {
  static const TLoaded loaded = LoadOnce();
  if (!loaded.library.Problem().empty()) {
    problem = loaded.library.Problem();
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace openssl
