#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
  decltype(&secret_password_lookup_sync) lookup;
  decltype(&secret_password_store_sync) store;
  decltype(&secret_password_free) free_secret;
  decltype(&secret_error_get_quark) error_quark;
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
    loaded = resolve("secret_password_lookup_sync", api.lookup) &&
             resolve("secret_password_store_sync", api.store) &&
             resolve("secret_password_free", api.free_secret) &&
             resolve("secret_error_get_quark", api.error_quark) &&
             resolve("g_error_free", api.free_error);
  });
  if (!loaded) error = "Couldn't access platform secure storage: " + load_error;
  return loaded ? &api : nullptr;
}

struct ErrorFree {
  void operator()(GError* error) const {
    std::string ignored;
    secret_api(ignored)->free_error(error);
  }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

struct SecretFree {
  void operator()(gchar* text) const {
    std::string ignored;
    secret_api(ignored)->free_secret(text);
  }
};
using OwnedSecret = std::unique_ptr<gchar, SecretFree>;

std::string store_error_text(const SecretApi& api, const GError& error) {
  // Errors of the Secret Service itself are failures of the store; any other (no session bus,
  // nobody serving the interface) means there is no store to reach.
  if (error.domain == api.error_quark()) {
    return "Platform secure storage failure: " + std::string(error.message);
  }
  return "Couldn't access platform secure storage: " + std::string(error.message);
}

}  // namespace

bool read_secret(std::string_view service, std::string_view user, std::string& value,
                 std::string& error) {
  const SecretApi* api = secret_api(error);
  if (api == nullptr) return false;
  const std::string service_text(service), user_text(user);
  GError* raw_error = nullptr;
  OwnedSecret secret(api->lookup(secret_schema(), nullptr, &raw_error, "service",
                                 service_text.c_str(), "username", user_text.c_str(), nullptr));
  OwnedError owned_error(raw_error);
  if (owned_error) {
    error = store_error_text(*api, *owned_error);
    return false;
  }
  if (!secret) {
    error = "No matching entry found in secure storage";
    return false;
  }
  value = secret.get();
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
  OwnedError owned_error(raw_error);
  if (owned_error) {
    error = store_error_text(*api, *owned_error);
    return false;
  }
  if (!stored) {
    error = "Platform secure storage failure: the item was not stored";
    return false;
  }
  return true;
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

bool replace_file(const fs::path& path, std::string_view bytes, std::error_code& error) {
  const auto fail = [&](int code) {
    error = std::error_code(code, std::generic_category());
    return false;
  };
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
  termios saved{};
  const bool hide = !echo && ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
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
  if (hide) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!got_any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void message_box(std::string_view text, std::string_view title) {
  if (!has_display()) return;
  (void)run_capture({"zenity", "--info", "--no-markup", "--title=" + std::string(title),
                     "--text=" + std::string(text)});
}

std::optional<std::string> key_dialog_output() {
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
