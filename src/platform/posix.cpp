#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

#include "platform/platform.h"

extern char** environ;

namespace tevra::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home() {
  const char* value = std::getenv("HOME");
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return fs::path(value);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool has_display() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The file that `path` finally names: symbolic links followed one by one, relative targets
// taken from the link's folder. A name that does not exist yet is its own target.
std::optional<fs::path> final_target(fs::path path, int& error) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code link_error;
    const fs::path target = fs::read_symlink(path, link_error);
    if (link_error) {
      error = link_error.value();
      return std::nullopt;
    }
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  error = ELOOP;
  return std::nullopt;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Starts `argv` (looked up on PATH, never through a shell), waits for it and returns what it
// wrote on standard output; nothing when it could not be started.
std::optional<std::string> run_capture(std::vector<std::string> argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end(fds[0]), write_end(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  pid_t pid;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  write_end.reset();

  std::string output;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer.data(), static_cast<size_t>(n));
  }
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return output;
}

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

// Where GLib would look for the session bus: the variable, the runtime folder's socket, or an
// X11 display to start one from. With none of them no Secret Service can be reached, and loading
// libsecret (and GLib, some five megabytes) only to be told so is skipped.
bool session_bus_conceivable() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
  };
  if (set("DBUS_SESSION_BUS_ADDRESS") || set("DISPLAY")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  return runtime != nullptr && ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0;
}

const SecretApi* secret_api(std::string& error) {
  if (!session_bus_conceivable()) {
    error = "Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY";
    return nullptr;
  }
  static SecretApi api;
  static std::string load_error;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr const char* library_name = "libsecret-1.so.0";
    void* library = load_library(library_name, load_error);
    if (library == nullptr) return;
    const auto resolve = [&](const char* name, auto& slot) {
      void* symbol = library_symbol(library, name);
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
      if (symbol == nullptr) load_error = std::string(library_name) + ": " + name + " not found";
      return symbol != nullptr;
    };
    loaded = resolve("secret_password_store_sync", api.store) &&
             resolve("secret_password_search_sync", api.search) &&
             resolve("secret_retrievable_get_attributes", api.attributes) &&
             resolve("secret_retrievable_get_created", api.created) &&
             resolve("secret_retrievable_get_modified", api.modified) &&
             resolve("secret_item_get_type", api.item_type) &&
             resolve("secret_item_get_secret", api.item_secret) &&
             resolve("secret_item_delete_sync", api.delete_item) &&
             resolve("secret_value_get_text", api.value_text) &&
             resolve("secret_value_unref", api.free_value) &&
             resolve("secret_error_get_quark", api.error_quark) &&
             resolve("g_dbus_proxy_get_object_path", api.object_path) &&
             resolve("g_type_check_instance_is_a", api.is_a) &&
             resolve("g_hash_table_lookup", api.lookup_attribute) &&
             resolve("g_hash_table_unref", api.free_attributes) &&
             resolve("g_list_free_full", api.free_list) && resolve("g_object_unref", api.unref) &&
             resolve("g_error_free", api.free_error);
  });
  if (!loaded) error = "Couldn't access platform secure storage: " + load_error;
  return loaded ? &api : nullptr;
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

// The terminal settings to put back when a signal ends the process during hidden input.
termios g_visible_terminal;

constexpr int k_terminating_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_terminal_and_end(int signal_number) {
  // Only async-signal-safe calls: put the echo back, then end as the signal would have.
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_visible_terminal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Typing hidden on the terminal (when standard input is one), for as long as the object lives;
// the echo comes back when it ends, or when a terminating signal ends the process first.
class HiddenInput {
 public:
  explicit HiddenInput(bool hide) {
    active_ = hide && ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!active_) return;
    g_visible_terminal = saved_;
    struct sigaction action {};
    action.sa_handler = &restore_terminal_and_end;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(k_terminating_signals); ++i) {
      ::sigaction(k_terminating_signals[i], &action, &previous_[i]);
    }
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;
  ~HiddenInput() {
    if (!active_) return;
    // Without flushing: what the user typed ahead (an Enter for the closing pause) stays.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    for (size_t i = 0; i < std::size(k_terminating_signals); ++i) {
      ::sigaction(k_terminating_signals[i], &previous_[i], nullptr);
    }
  }

 private:
  bool active_ = false;
  termios saved_{};
  struct sigaction previous_[std::size(k_terminating_signals)]{};
};

}  // namespace

bool read_secret(std::string_view service, std::string_view user, std::string& value,
                 std::string& error) {
  const SecretApi* api = secret_api(error);
  if (api == nullptr) return false;
  const SecretItems found(*api, service, user, error);
  if (found.failed()) return false;
  if (found.items().empty()) {
    error = "No matching entry found in secure storage";
    return false;
  }
  const auto& newest = found.items().front();
  if (!newest.value) {
    error = "Password cannot be UTF-8 encoded";
    return false;
  }
  value = *newest.value;
  return true;
}

bool write_secret(std::string_view service, std::string_view user, std::string_view value,
                  std::string& error) {
  const SecretApi* api = secret_api(error);
  if (api == nullptr) return false;
  const std::string service_text(service), user_text(user), secret(value);
  const std::string label = user_text + "." + service_text;
  GError* raw_error = nullptr;
  const gboolean stored = api->store(secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                     secret.c_str(), nullptr, &raw_error, "service",
                                     service_text.c_str(), "username", user_text.c_str(), nullptr);
  OwnedError owned_error(raw_error, ErrorFree{api});
  if (owned_error) {
    error = store_error_text(*api, *owned_error);
    return false;
  }
  if (!stored) {
    error = "Platform secure storage failure: the item was not stored";
    return false;
  }
  // The store replaces only an item with exactly the same attributes; items of other tools (and
  // copies in other collections) are removed, keeping the newest of ours with the new value.
  const SecretItems found(*api, service, user, error);
  if (found.failed()) return false;
  bool kept = false;
  for (const auto& item : found.items()) {
    if (!kept && item.ours && item.value == secret) {
      kept = true;
      continue;
    }
    if (!found.remove(item, error)) return false;
  }
  return true;
}

SecretRemoval delete_secret(std::string_view service, std::string_view user, std::string& error) {
  const SecretApi* api = secret_api(error);
  if (api == nullptr) return SecretRemoval::Failed;
  const SecretItems found(*api, service, user, error);
  if (found.failed()) return SecretRemoval::Failed;
  if (found.items().empty()) return SecretRemoval::NothingStored;
  for (const auto& item : found.items()) {
    if (!found.remove(item, error)) return SecretRemoval::Failed;
  }
  return SecretRemoval::Removed;
}

void init_process() {
  // A host that closes our standard output must not end the process; writes then just fail.
  ::signal(SIGPIPE, SIG_IGN);
}

std::optional<fs::path> known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::LocalAppData:
      if (auto state = absolute_env_path("XDG_STATE_HOME")) return state;
      if (auto dir = home()) return *dir / ".local" / "state";
      return std::nullopt;
    case KnownFolder::RoamingAppData:
      if (auto config = absolute_env_path("XDG_CONFIG_HOME")) return config;
      if (auto dir = home()) return *dir / ".config";
      return std::nullopt;
    case KnownFolder::Profile:
      return home();
  }
  return std::nullopt;
}

fs::path temp_folder() {
  std::error_code error;
  fs::path dir = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : dir;
}

std::string path_text(const fs::path& path) { return path.string(); }

fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }

std::optional<fs::path> executable_path(std::error_code& error) {
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

bool replace_file(const fs::path& given, std::string_view bytes, std::error_code& error) {
  const auto fail = [&](int code) {
    error = std::error_code(code, std::generic_category());
    return false;
  };
  int link_error = 0;
  const auto resolved = final_target(given, link_error);
  if (!resolved) return fail(link_error);
  const fs::path& path = *resolved;
  uint8_t noise[8];
  random_bytes(noise);
  std::string suffix;
  for (const uint8_t b : noise)
    suffix += "0123456789abcdef"[b >> 4], suffix += "0123456789abcdef"[b & 15];
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp-" + suffix);

  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(errno);
  const auto discard = [&](int code) {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(code);
  };
  struct stat original;
  if (::stat(path.c_str(), &original) == 0 && ::fchmod(fd.get(), original.st_mode & 07777) != 0) {
    return discard(errno);
  }
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return discard(errno);
  fd.reset();
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return fail(code);
  }
  return true;
}

FileRead read_file(const fs::path& path, std::string& bytes, std::error_code& error) {
  const auto fail = [&](int code) {
    error = std::error_code(code, std::generic_category());
    return FileRead::Failed;
  };
  // Looked at before opening: opening a FIFO for reading waits for a writer.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileRead::Missing;
    return fail(errno);
  }
  if (S_ISDIR(info.st_mode)) return fail(EISDIR);
  if (!S_ISREG(info.st_mode)) return FileRead::NotRegular;
  // Non-blocking, and looked at again, in case something else took the name meanwhile.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? FileRead::Missing : fail(errno);
  if (::fstat(fd.get(), &info) != 0) return fail(errno);
  if (S_ISDIR(info.st_mode)) return fail(EISDIR);
  if (!S_ISREG(info.st_mode)) return FileRead::NotRegular;
  bytes.clear();
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) return FileRead::Read;
    bytes.append(buffer.data(), static_cast<size_t>(n));
  }
}

void append_rotating(const fs::path& path, std::string_view bytes, uint64_t limit) {
  for (bool may_rotate : {true, false}) {
    // Non-blocking so that a FIFO in the file's place cannot hold the process.
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                 0666));
    if (fd.get() < 0) return;
    struct stat info;
    if (may_rotate && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<uint64_t>(info.st_size) + bytes.size() > limit) {
      // Whoever holds the lock first renames the file; the others find the name taken by a new
      // file (or by nothing yet) and leave it, so a rotation never happens twice.
      if (::flock(fd.get(), LOCK_EX) == 0) {
        struct stat named;
        if (::stat(path.c_str(), &named) == 0 && named.st_ino == info.st_ino &&
            named.st_dev == info.st_dev) {
          fs::path previous = path;
          previous += ".1";
          ::rename(path.c_str(), previous.c_str());
        }
        ::flock(fd.get(), LOCK_UN);
      }
      continue;
    }
    (void)write_all(fd.get(), bytes);
    return;
  }
}

bool append_durably(const fs::path& path, std::string_view bytes, std::error_code& error) {
  const auto fail = [&](int code) {
    error = std::error_code(code, std::generic_category());
    return false;
  };
  int raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool created = raw >= 0;
  if (raw < 0 && errno == EEXIST) raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  Fd fd(raw);
  if (fd.get() < 0) return fail(errno);
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail(errno);
  if (created) {
    // The new file's name must reach the disk as well.
    Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) return fail(errno);
  }
  return true;
}

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string io_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

bool stdin_is_console() { return ::isatty(STDIN_FILENO) == 1; }

void write_out(std::string_view text) { write_all(STDOUT_FILENO, text); }

void write_err(std::string_view text) { write_all(STDERR_FILENO, text); }

bool flush_out() { return true; }

long read_in(char* buffer, size_t size, std::string& error) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error = io_error_text(std::error_code(errno, std::generic_category()));
    return -1;
  }
}

bool write_out_bytes(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

std::optional<std::string> read_line(bool echo) {
  const HiddenInput hidden(!echo);
  // One byte at a time, so that nothing after the line is taken from a shared input.
  std::string line;
  bool got_any = false;
  for (;;) {
    char ch;
    const ssize_t n = ::read(STDIN_FILENO, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got_any = true;
    if (ch == '\n') break;
    line.push_back(ch);
  }
  if (!got_any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void message_box(std::string_view text, std::string_view title, std::string& error_output) {
  error_output.clear();
  if (!has_display()) return;
  (void)run_capture({"zenity", "--info", "--no-markup", "--title=" + std::string(title),
                     "--text=" + std::string(text)});
}

std::optional<std::string> key_dialog_output(std::string& error_output) {
  error_output.clear();
  if (!has_display()) return std::nullopt;
  return run_capture({"zenity", "--forms", "--title=Lumivane - Havik증권 API 키 입력",
                      "--text=키는 OS 보안저장소에만 저장되며 외부로 전송되지 않습니다.",
                      "--add-entry=App Key", "--add-password=App Secret Key", "--separator=\n"});
}

void make_listener_exclusive(std::uintptr_t socket) {
  // Address reuse lets a restart bind while old connections linger; port sharing is not allowed.
  const int yes = 1;
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void allow_open_files(size_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= count) return;
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY ? count : std::min<rlim_t>(count, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void* load_library(const char* name, std::string& error) {
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = ::dlerror();
  return library;
}

void* library_symbol(void* library, const char* name) { return ::dlsym(library, name); }

void random_bytes(std::span<uint8_t> out) {
  while (!out.empty()) {
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the kernel's random source does not fail on a working system
    }
    out = out.subspan(static_cast<size_t>(n));
  }
}

}  // namespace tevra::platform
