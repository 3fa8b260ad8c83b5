// The keyring on Linux: the freedesktop Secret Service, through libsecret,
// loaded only once a password is asked of the keyring or filed in it.
#include "update/secret/Keyring.h"
#include "update/secret/LibsecretLibrary.h"
#include "update/text/PrintableText.h"

namespace {

using namespace libsecret;

// secret-tool and other clients may file the password with the same
// attribute but no schema name, so the name is not matched.
const SecretSchema* PasswordSchema() {
  // Static, because callers get a pointer to it that must stay valid after the return. The null
  // entry ends the attribute list. The "username" key has to match the one TAttributes inserts:
  // with another key, passwords already filed would no longer be found.
  static const SecretSchema schema = {"io.github.kestrune.Password",
                                      kSchemaDontMatchName,
                                      {{"username", kSchemaAttributeString}, {nullptr, 0}},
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

// Each of GLib's objects with the one call that lets it go. The calls are
// loaded at run time, so no template (platform/Owned.h) can hold them.
struct TGError {
  // Calls take the address of `error` and fill it in when they fail. The destructor frees what
  // they left there, so a function can return at any point without freeing it itself.
  explicit TGError(const TFunctions& f) : f(f) {}
  ~TGError() {
    if (error != nullptr) f.g_error_free(error);
  }
  std::string Text() const { return error != nullptr ? PrintableText(error->message) : ""; }
  const TFunctions& f;
  GError* error = nullptr;
};

template <typename T>
struct TGObject {
  ~TGObject() {
    if (object != nullptr) f.g_object_unref(object);
  }
  const TFunctions& f;
  T* object = nullptr;
};

struct TGList {
  // Needs no null test: to GLib a null list is simply an empty one. Each item's reference is
  // dropped along with the list.
  ~TGList() { f.g_list_free_full(list, f.g_object_unref); }
  const TFunctions& f;
  GList* list = nullptr;
};

// The attributes an item is filed under: its user name.
struct TAttributes {
  // The table is made without functions to free its keys and values, so it only borrows the
  // characters of `user_name`. That string must outlive this object, and a temporary would leave
  // the table pointing at freed memory. The const_casts serve GLib's untyped parameters; the
  // lookups change nothing.
  TAttributes(const TFunctions& f, const std::string& user_name)
      : f(f), table(f.g_hash_table_new(f.g_str_hash, f.g_str_equal)) {
    f.g_hash_table_insert(table, const_cast<char*>("username"),
                          const_cast<char*>(user_name.c_str()));
  }
  ~TAttributes() { f.g_hash_table_unref(table); }
  // Two copies would each drop the one reference held on the table.
  TAttributes(const TAttributes&) = delete;
  TAttributes& operator=(const TAttributes&) = delete;
  const TFunctions& f;
  GHashTable* table;
};

struct TSecretValue {
  ~TSecretValue() {
    if (value != nullptr) f.secret_value_unref(value);
  }
  const TFunctions& f;
  SecretValue* value = nullptr;
};

std::string NoStore(const std::string& why) { return "No secret store answers (" + why + ")"; }

// Never opens an unlock prompt: a run may have nobody to answer it. A
// locked store is reported instead, and the next run tries again.
class TKeyringSource : public TPasswordSource {
 public:
  explicit TKeyringSource(std::string user_name) : user_name_(std::move(user_name)) {}

  std::string Where() const override {
    return "the keyring, filed under the user name \"" + PrintableText(user_name_) + "\"";
  }

  TPasswordAnswer Read() override {
    std::string problem;
    const TFunctions* library = Load(problem);
    if (library == nullptr) return {std::nullopt, NoStore(problem)};
    const TFunctions& f = *library;
    // Declared before the objects below, whose creating calls write into it. Locals go in reverse
    // order, so the items are released first, then the attributes, the service and the error.
    TGError error{f};
    TGObject<SecretService> service{
        f, f.secret_service_get_sync(kServiceOpenSession, nullptr, &error.error)};
    if (service.object == nullptr) return {std::nullopt, NoStore(error.Text())};
    TAttributes attributes{f, user_name_};
    TGList items{f, f.secret_service_search_sync(service.object, PasswordSchema(), attributes.table,
                                                 kSearchLoadSecrets, nullptr, &error.error)};
    // The error is tested and not the list, because a search that finds nothing also gives a null
    // list. That case has to reach the "holds no password" answer at the end and not be told as a
    // missing store.
    if (error.error != nullptr) return {std::nullopt, NoStore(error.Text())};
    bool locked = false;
    for (GList* item = items.list; item != nullptr; item = item->next) {
      auto* secret_item = static_cast<SecretItem*>(item->data);
      if (f.secret_item_get_locked(secret_item)) {
        // A locked item is noted and passed over, so that an unlocked one further on can still
        // give the password. The locked message is returned only when none did.
        locked = true;
        continue;
      }
      TSecretValue value{f, f.secret_item_get_secret(secret_item)};
      if (value.value == nullptr) continue;
      std::size_t length = 0;
      const char* bytes = f.secret_value_get(value.value, &length);
      // The bytes belong to `value`, which is released on return; the string copies them before
      // that. The length comes from the store, so the copy does not rely on a closing zero.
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
  std::string why;
  const TFunctions* library = Load(why);
  if (library == nullptr) {
    problem = "The keyring did not take the password (" + why + ")";
    return false;
  }
  const TFunctions& f = *library;
  TGError error{f};
  TAttributes attributes{f, user_name};
  // The label is what keyring managers show in their lists, so it holds the user name and nothing
  // of the password.
  const std::string label = "Kestrune password for " + user_name;
  // libsecret replaces an item that has the same attributes, so filing a password again for the
  // same user name leaves one item and not two.
  if (!f.secret_password_storev_sync(PasswordSchema(), attributes.table, kCollectionDefault,
                                     label.c_str(), password.c_str(), nullptr, &error.error)) {
    problem = "The keyring did not take the password (" + error.Text() + ")";
    return false;
  }
  return true;
}

bool KeyringAvailable() {
  std::string problem;
  const TFunctions* library = Load(problem);
  if (library == nullptr) return false;
  const TFunctions& f = *library;
  TGError error{f};
  // The collections are loaded along with the service, as the default one is looked up among them
  // next. No session is opened, since no secret is read.
  TGObject<SecretService> service{
      f, f.secret_service_get_sync(kServiceLoadCollections, nullptr, &error.error)};
  if (service.object == nullptr) return false;
  TGObject<SecretCollection> collection{
      f, f.secret_collection_for_alias_sync(service.object, kCollectionDefault, kCollectionNone,
                                            nullptr, &error.error)};
  // Without a default collection the lookup gives null, which counts as unavailable: that is the
  // collection StoreKeyringPassword files into. The null test must come first, as the lock can
  // only be asked of an existing collection.
  return collection.object != nullptr && !f.secret_collection_get_locked(collection.object);
}
