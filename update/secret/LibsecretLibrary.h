// libsecret, loaded when the secret store is first asked for rather than
// linked: a run that never touches the keyring then maps neither libsecret
// nor GLib, and a machine without libsecret still runs everything else. The
// few types below are written from libsecret's and GLib's public
// documentation; every object stays opaque but for the fields read here.
#ifndef KESTRUNE_UPDATE_SECRET_LIBSECRETLIBRARY_H_
#define KESTRUNE_UPDATE_SECRET_LIBSECRETLIBRARY_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace libsecret {

struct GCancellable;
struct GHashTable;
struct SecretService;
struct SecretCollection;
struct SecretItem;
struct SecretValue;

struct GError {
  std::uint32_t domain;
  int code;
  char* message;
};

struct GList {
  void* data;
  GList* next;
  GList* prev;
};

// SecretSchemaFlags, SecretServiceFlags, SecretSearchFlags and
// SecretCollectionFlags: C enums, passed as int.
constexpr int kSchemaDontMatchName = 1 << 1;
constexpr int kSchemaAttributeString = 0;
constexpr int kServiceOpenSession = 1 << 1;
constexpr int kServiceLoadCollections = 1 << 2;
constexpr int kSearchLoadSecrets = 1 << 3;
constexpr int kCollectionNone = 0;
constexpr const char* kCollectionDefault = "default";

struct SecretSchemaAttribute {
  const char* name;
  int type;
};

struct SecretSchema {
  const char* name;
  int flags;
  SecretSchemaAttribute attributes[32];
  int reserved;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  void* reserved4;
  void* reserved5;
  void* reserved6;
  void* reserved7;
};

using GDestroyNotify = void (*)(void*);
using GHashFunc = unsigned (*)(const void*);
using GEqualFunc = int (*)(const void*, const void*);

// The functions the keyring calls, each resolved from the loaded library
// (GLib's through libsecret's own dependencies).
struct TFunctions {
  SecretService* (*secret_service_get_sync)(int flags, GCancellable*, GError**);
  GList* (*secret_service_search_sync)(SecretService*, const SecretSchema*, GHashTable* attributes,
                                       int flags, GCancellable*, GError**);
  int (*secret_item_get_locked)(SecretItem*);
  SecretValue* (*secret_item_get_secret)(SecretItem*);
  const char* (*secret_value_get)(SecretValue*, std::size_t* length);
  void (*secret_value_unref)(void*);
  int (*secret_password_storev_sync)(const SecretSchema*, GHashTable* attributes,
                                     const char* collection, const char* label,
                                     const char* password, GCancellable*, GError**);
  SecretCollection* (*secret_collection_for_alias_sync)(SecretService*, const char* alias,
                                                        int flags, GCancellable*, GError**);
  int (*secret_collection_get_locked)(SecretCollection*);
  void (*g_error_free)(GError*);
  void (*g_object_unref)(void*);
  void (*g_list_free_full)(GList*, GDestroyNotify);
  GHashTable* (*g_hash_table_new)(GHashFunc, GEqualFunc);
  int (*g_hash_table_insert)(GHashTable*, void* key, void* value);
  void (*g_hash_table_unref)(GHashTable*);
  unsigned (*g_str_hash)(const void*);
  int (*g_str_equal)(const void*, const void*);
};

// The loaded library's functions, loading it on the first call only; null
// when libsecret is not installed or lacks a function, and `problem` then
// says so in a line a person reads.
const TFunctions* Load(std::string& problem);

}  // namespace libsecret

#endif  // KESTRUNE_UPDATE_SECRET_LIBSECRETLIBRARY_H_
