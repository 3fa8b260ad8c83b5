#include "update/secret/LibsecretLibrary.h"

#include <dlfcn.h>

#include <memory>

namespace libsecret {
namespace {

constexpr const char* kLibraryFile = "libsecret-1.so.0";

struct TCloseLibrary {
  void operator()(void* handle) const { dlclose(handle); }
};

// GLib starts threads (GDBus's worker) that outlive any one call, so the
// library is never unmapped: RTLD_NODELETE keeps it in place when the owner
// closes its handle at exit.
struct TLoaded {
  std::unique_ptr<void, TCloseLibrary> handle;
  TFunctions functions{};
  std::string problem;
};

template <typename T>
bool Resolve(void* handle, const char* name, T& function, std::string& problem) {
  function = reinterpret_cast<T>(dlsym(handle, name));
  if (function == nullptr && problem.empty()) {
    problem = std::string(kLibraryFile) + " lacks " + name;
  }
  return function != nullptr;
}

TLoaded LoadOnce() {
  TLoaded loaded;
  loaded.handle.reset(dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!loaded.handle) {
    loaded.problem = std::string(kLibraryFile) + " is not installed";
    return loaded;
  }
  void* handle = loaded.handle.get();
  TFunctions& f = loaded.functions;
  std::string& problem = loaded.problem;
#define KESTRUNE_RESOLVE(name) Resolve(handle, #name, f.name, problem)
  KESTRUNE_RESOLVE(secret_service_get_sync);
  KESTRUNE_RESOLVE(secret_service_search_sync);
  KESTRUNE_RESOLVE(secret_item_get_locked);
  KESTRUNE_RESOLVE(secret_item_get_secret);
  KESTRUNE_RESOLVE(secret_value_get);
  KESTRUNE_RESOLVE(secret_value_unref);
  KESTRUNE_RESOLVE(secret_password_storev_sync);
  KESTRUNE_RESOLVE(secret_collection_for_alias_sync);
  KESTRUNE_RESOLVE(secret_collection_get_locked);
  KESTRUNE_RESOLVE(g_error_free);
  KESTRUNE_RESOLVE(g_object_unref);
  KESTRUNE_RESOLVE(g_list_free_full);
  KESTRUNE_RESOLVE(g_hash_table_new);
  KESTRUNE_RESOLVE(g_hash_table_insert);
  KESTRUNE_RESOLVE(g_hash_table_unref);
  KESTRUNE_RESOLVE(g_str_hash);
  KESTRUNE_RESOLVE(g_str_equal);
#undef KESTRUNE_RESOLVE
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

}  // namespace libsecret
