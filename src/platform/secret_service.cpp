// The credential store on POSIX systems: the Secret Service, through libsecret, loaded when
// first needed so that processes that never touch the store do not load it (and GLib) at start.
#include <unistd.h>

#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "platform/session_bus.h"

namespace tevra::platform {

namespace {

const SecretSchema* secret_schema() {
  // Matched on the attributes alone, so that entries written by other tools (secret-tool) with
  // the same service and user name are found and replaced.
  static const SecretSchema schema = {
      "org.lumivane.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}},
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

// libsecret and GLib, loaded on first use so that processes that never touch the credential
// store do not load them at start.
struct SecretApi {
  decltype(&secret_password_store_sync) store;
  decltype(&secret_password_search_sync) search;
  decltype(&secret_retrievable_get_attributes) attributes;
  decltype(&secret_retrievable_get_created) created;
  decltype(&secret_retrievable_get_modified) modified;
  decltype(&secret_item_get_type) item_type;
  decltype(&secret_item_get_secret) item_secret;
  decltype(&secret_item_delete_sync) delete_item;
  decltype(&secret_value_get_text) value_text;
  decltype(&secret_value_unref) free_value;
  decltype(&secret_error_get_quark) error_quark;
  decltype(&g_dbus_proxy_get_object_path) object_path;
  decltype(&g_type_check_instance_is_a) is_a;
  decltype(&g_hash_table_lookup) lookup_attribute;
  decltype(&g_hash_table_unref) free_attributes;
  decltype(&g_list_free_full) free_list;
  decltype(&g_object_unref) unref;
  decltype(&g_error_free) free_error;
};

// A host may start this program with a filtered environment that lacks the session bus address
// although the user's bus is there. The address is then set from where desktop sessions place
// the bus, once and before GLib first reads it.
void complete_session_bus_address() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto value = [](const char* name) {
      const char* text = std::getenv(name);
      return std::string_view(text != nullptr ? text : "");
    };
    const auto address = fallback_session_bus(
        {value("DBUS_SESSION_BUS_ADDRESS"), value("XDG_RUNTIME_DIR"),
         static_cast<unsigned long>(::getuid())},
        [](const std::string& path) { return owned_bus_socket(path, ::getuid()); });
    if (address) ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  });
}

// With neither a session bus address nor an X11 display to start a bus from, no Secret Service
// can be reached, and loading libsecret (and GLib, some five megabytes) only to be told so is
// skipped.
bool session_bus_conceivable() {
  complete_session_bus_address();
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
  };
  return set("DBUS_SESSION_BUS_ADDRESS") || set("DISPLAY");
}

const SecretApi* secret_api(std::string& error) {
  if (!session_bus_conceivable()) {
    error = "Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY";
    return nullptr;
  }
  static SecretApi api;
  static std::string load_error;
  static std::once_flag once;
  std::call_once(once, [] {
    FunctionLoader load("libsecret-1.so.0");
    load.get("secret_password_store_sync", api.store)
        .get("secret_password_search_sync", api.search)
        .get("secret_retrievable_get_attributes", api.attributes)
        .get("secret_retrievable_get_created", api.created)
        .get("secret_retrievable_get_modified", api.modified)
        .get("secret_item_get_type", api.item_type)
        .get("secret_item_get_secret", api.item_secret)
        .get("secret_item_delete_sync", api.delete_item)
        .get("secret_value_get_text", api.value_text)
        .get("secret_value_unref", api.free_value)
        .get("secret_error_get_quark", api.error_quark)
        .get("g_dbus_proxy_get_object_path", api.object_path)
        .get("g_type_check_instance_is_a", api.is_a)
        .get("g_hash_table_lookup", api.lookup_attribute)
        .get("g_hash_table_unref", api.free_attributes)
        .get("g_list_free_full", api.free_list)
        .get("g_object_unref", api.unref)
        .get("g_error_free", api.free_error);
    if (auto loaded = load.result(); !loaded) load_error = std::move(loaded).error();
  });
  if (!load_error.empty()) {
    error = "Couldn't access platform secure storage: " + load_error;
    return nullptr;
  }
  return &api;
}

struct ErrorFree {
  const SecretApi* api;
  void operator()(GError* error) const { api->free_error(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

std::string store_error_text(const SecretApi& api, const GError& error) {
  // Errors of the Secret Service itself are failures of the store; any other (no session bus,
  // nobody serving the interface) means there is no store to reach.
  if (error.domain == api.error_quark()) {
    return "Platform secure storage failure: " + std::string(error.message);
  }
  return "Couldn't access platform secure storage: " + std::string(error.message);
}

// One stored item for a service and user, as the search found it.
struct SecretItemInfo {
  SecretItem* item;                  // owned by the SecretItems list
  std::optional<std::string> value;  // nothing when the secret is not text
  bool ours;                         // written by this program (its schema name)
  std::tuple<guint64, guint64, size_t, std::string> recency;  // modified, created, path
};

// Every item whose attributes name the service and user, in every collection, unlocked and with
// its secret loaded; newest first. Other tools' items (secret-tool's) match as well.
class SecretItems {
 public:
  SecretItems(const SecretApi& api, std::string_view service, std::string_view user,
              std::string& error)
      : api_(api) {
    const std::string service_text(service), user_text(user);
    GError* raw_error = nullptr;
    list_ = api.search(secret_schema(),
                       static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS),
                       nullptr, &raw_error, "service", service_text.c_str(), "username",
                       user_text.c_str(), nullptr);
    OwnedError owned_error(raw_error, ErrorFree{&api});
    if (owned_error) {
      error = store_error_text(api, *owned_error);
      failed_ = true;
      return;
    }
    for (GList* node = list_; node != nullptr; node = node->next) {
      auto* instance = static_cast<GTypeInstance*>(node->data);
      if (!api.is_a(instance, api.item_type())) continue;
      auto* item = reinterpret_cast<SecretItem*>(instance);
      auto* retrievable = reinterpret_cast<SecretRetrievable*>(instance);
      SecretItemInfo info{item, std::nullopt, false, {}};
      if (SecretValue* secret = api.item_secret(item)) {
        if (const gchar* text = api.value_text(secret)) info.value = text;
        api.free_value(secret);
      }
      if (GHashTable* attributes = api.attributes(retrievable)) {
        const auto* schema =
            static_cast<const gchar*>(api.lookup_attribute(attributes, "xdg:schema"));
        info.ours = schema != nullptr && std::string_view(schema) == secret_schema()->name;
        api.free_attributes(attributes);
      }
      // Equal times: the longer path, then the greater one, which is the later item where the
      // service numbers its items.
      const gchar* path = api.object_path(reinterpret_cast<GDBusProxy*>(instance));
      const std::string path_text = path != nullptr ? path : "";
      info.recency = {api.modified(retrievable), api.created(retrievable), path_text.size(),
                      path_text};
      items_.push_back(std::move(info));
    }
    std::sort(items_.begin(), items_.end(), [](const SecretItemInfo& a, const SecretItemInfo& b) {
      return a.recency > b.recency;
    });
  }
  ~SecretItems() {
    if (list_ != nullptr) api_.free_list(list_, api_.unref);
  }
  SecretItems(const SecretItems&) = delete;
  SecretItems& operator=(const SecretItems&) = delete;

  bool failed() const { return failed_; }
  const std::vector<SecretItemInfo>& items() const { return items_; }

  bool remove(const SecretItemInfo& info, std::string& error) const {
    GError* raw_error = nullptr;
    const gboolean removed = api_.delete_item(info.item, nullptr, &raw_error);
    OwnedError owned_error(raw_error, ErrorFree{&api_});
    if (owned_error) {
      error = store_error_text(api_, *owned_error);
      return false;
    }
    if (!removed) {
      error = "Platform secure storage failure: the item was not removed";
      return false;
    }
    return true;
  }

 private:
  const SecretApi& api_;
  GList* list_ = nullptr;
  bool failed_ = false;
  std::vector<SecretItemInfo> items_;
};

}  // namespace

Result<std::string, std::string> read_secret(std::string_view service, std::string_view user) {
  std::string error;
  const SecretApi* api = secret_api(error);
  if (api == nullptr) return unexpected(std::move(error));
  const SecretItems found(*api, service, user, error);
  if (found.failed()) return unexpected(std::move(error));
  if (found.items().empty()) {
    return unexpected(std::string("No matching entry found in secure storage"));
  }
  const auto& newest = found.items().front();
  if (!newest.value) return unexpected(std::string("Password cannot be UTF-8 encoded"));
  return *newest.value;
}

Result<void, std::string> write_secret(std::string_view service, std::string_view user,
                                       std::string_view value, std::string_view) {
  std::string error;
  const SecretApi* api = secret_api(error);
  if (api == nullptr) return unexpected(std::move(error));
  // The store takes text up to its first NUL, and would replace the entry with that much.
  if (value.find('\0') != std::string_view::npos) {
    return unexpected(std::string(
        "Platform secure storage failure: a value with a NUL character cannot be stored"));
  }
  const std::string service_text(service), user_text(user), secret(value);
  const std::string label = user_text + "." + service_text;
  GError* raw_error = nullptr;
  const gboolean stored = api->store(secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                     secret.c_str(), nullptr, &raw_error, "service",
                                     service_text.c_str(), "username", user_text.c_str(), nullptr);
  OwnedError owned_error(raw_error, ErrorFree{api});
  if (owned_error) return unexpected(store_error_text(*api, *owned_error));
  if (!stored) {
    return unexpected(std::string("Platform secure storage failure: the item was not stored"));
  }
  // The store replaces only an item with exactly the same attributes; items of other tools (and
  // copies in other collections) are removed, keeping the newest of ours with the new value.
  // Nothing is removed unless the new value is there to stay.
  const SecretItems found(*api, service, user, error);
  if (found.failed()) return unexpected(std::move(error));
  const auto kept =
      std::find_if(found.items().begin(), found.items().end(),
                   [&](const SecretItemInfo& item) { return item.ours && item.value == secret; });
  if (kept == found.items().end()) {
    return unexpected(std::string("Platform secure storage failure: the item was not stored"));
  }
  for (const auto& item : found.items()) {
    if (&item == &*kept) continue;
    if (!found.remove(item, error)) return unexpected(std::move(error));
  }
  return {};
}

Result<bool, std::string> delete_secret(std::string_view service, std::string_view user) {
  std::string error;
  const SecretApi* api = secret_api(error);
  if (api == nullptr) return unexpected(std::move(error));
  const SecretItems found(*api, service, user, error);
  if (found.failed()) return unexpected(std::move(error));
  for (const auto& item : found.items()) {
    if (!found.remove(item, error)) return unexpected(std::move(error));
  }
  return !found.items().empty();
}

}  // namespace tevra::platform
