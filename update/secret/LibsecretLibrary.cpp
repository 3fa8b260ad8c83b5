/*
 * Opens libsecret at run time and fills a table of function pointers, once per process. Load hands
 * out that one table, or null and the library's problem text when something did not resolve.
 */
#include "update/secret/LibsecretLibrary.h"

#include "platform/RuntimeLibrary.h"

namespace libsecret {
namespace {

// GLib starts threads (GDBus's worker) that outlive any one call: the
// library stays mapped for the process's life.
struct TLoaded {
  TRuntimeLibrary library{"libsecret-1.so.0"};
  TFunctions functions{};
};

TLoaded LoadOnce() {
  TLoaded loaded;
  TFunctions& f = loaded.functions;
// The field's name is also the symbol looked up, so a field of TFunctions must be spelled exactly
// as the library exports it.
#define KESTRUNE_RESOLVE(name) loaded.library.Resolve(#name, f.name)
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
  // A static local is initialised once, even with several threads calling. A failure is kept as
  // well: later calls report the same problem without trying again.
  static const TLoaded loaded = LoadOnce();
  if (!loaded.library.Problem().empty()) {
    problem = loaded.library.Problem();
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace libsecret
