// The keyring on Linux: the freedesktop Secret Service, through libsecret.
#include <libsecret/secret.h>

#include "update/secret/Keyring.h"
#include "update/text/PrintableText.h"

namespace {

// secret-tool and other clients may file the password with the same
// attribute but no schema name, so the name is not matched.
const SecretSchema* PasswordSchema() {
  static const SecretSchema schema = {
      "io.github.kestrune.Password",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Each of GLib's objects with the one call that lets it go.
struct TGError {
  ~TGError() {
    if (error != nullptr) g_error_free(error);
  }
  std::string Text() const { return error != nullptr ? PrintableText(error->message) : ""; }
  GError* error = nullptr;
};

template <typename T>
struct TGObject {
  ~TGObject() {
    if (object != nullptr) g_object_unref(object);
  }
  T* object = nullptr;
};

struct TGList {
  ~TGList() { g_list_free_full(list, g_object_unref); }
  GList* list = nullptr;
};

struct TGHashTable {
  ~TGHashTable() { g_hash_table_unref(table); }
  GHashTable* table;
};

struct TSecretValue {
  ~TSecretValue() {
    if (value != nullptr) secret_value_unref(value);
  }
  SecretValue* value = nullptr;
};

std::string NoStore(const TGError& error) {
  return "No secret store answers (" + error.Text() + ")";
}

// Never opens an unlock prompt: a run may have nobody to answer it. A
// locked store is reported instead, and the next run tries again.
class TKeyringSource : public TPasswordSource {
 public:
  explicit TKeyringSource(std::string user_name) : user_name_(std::move(user_name)) {}

  std::string Where() const override {
    return "the keyring, filed under the user name \"" + PrintableText(user_name_) + "\"";
  }

  TPasswordAnswer Read() override {
    TGError error;
    TGObject<SecretService> service{
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error)};
    if (service.object == nullptr) return {std::nullopt, NoStore(error)};
    TGHashTable attributes{g_hash_table_new(g_str_hash, g_str_equal)};
    g_hash_table_insert(attributes.table, const_cast<char*>("username"),
                        const_cast<char*>(user_name_.c_str()));
    TGList items{secret_service_search_sync(service.object, PasswordSchema(), attributes.table,
                                            SECRET_SEARCH_LOAD_SECRETS, nullptr, &error.error)};
    if (error.error != nullptr) return {std::nullopt, NoStore(error)};
    bool locked = false;
    for (GList* item = items.list; item != nullptr; item = item->next) {
      auto* secret_item = static_cast<SecretItem*>(item->data);
      if (secret_item_get_locked(secret_item)) {
        locked = true;
        continue;
      }
      TSecretValue value{secret_item_get_secret(secret_item)};
      if (value.value == nullptr) continue;
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.value, &length);
      return {std::string(bytes, length), {}};
    }
    if (locked) {
      return {std::nullopt,
              "The keyring is locked: unlock it (logging in to the desktop does) and the "
              "password is read at the next run"};
    }
    return {std::nullopt, "The keyring holds no password for the user name \"" +
                              PrintableText(user_name_) + "\""};
  }

 private:
  std::string user_name_;
};

}  // namespace

std::unique_ptr<TPasswordSource> MakeKeyringSource(const std::string& user_name) {
  return std::make_unique<TKeyringSource>(user_name);
}

bool StoreKeyringPassword(const std::string& user_name, const std::string& password,
                          std::string& problem) {
  TGError error;
  const std::string label = "Kestrune password for " + user_name;
  if (!secret_password_store_sync(PasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  password.c_str(), nullptr, &error.error, "username",
                                  user_name.c_str(), nullptr)) {
    problem = "The keyring did not take the password (" + error.Text() + ")";
    return false;
  }
  return true;
}

bool KeyringAvailable() {
  TGError error;
  TGObject<SecretService> service{
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error.error)};
  if (service.object == nullptr) return false;
  TGObject<SecretCollection> collection{secret_collection_for_alias_sync(
      service.object, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error.error)};
  return collection.object != nullptr && !secret_collection_get_locked(collection.object);
}
