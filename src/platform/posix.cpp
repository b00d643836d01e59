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

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/hex.h"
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

Result<void, std::error_code> errno_failure(int code) {
  return unexpected(std::error_code(code, std::generic_category()));
}

// Writing into the file itself is the only way to keep every name of a file with several (hard
// links); a rename would leave the other names with the old content. Space is reserved first, so
// that a full disk stops it before anything is overwritten.
Result<void, std::error_code> rewrite_in_place(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno_failure(errno);
  if (!bytes.empty()) {
    int reserved;
    do {
      reserved = ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size()));
    } while (reserved != 0 && errno == EINTR);
    // A file system that cannot reserve space is written all the same.
    if (reserved != 0 && (errno == ENOSPC || errno == EDQUOT)) return errno_failure(errno);
  }
  if (!write_all(fd.get(), bytes) || ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
      ::fsync(fd.get()) != 0) {
    return errno_failure(errno);
  }
  return {};
}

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

Result<fs::path, std::error_code> executable_path() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return unexpected(error);
  return path;
}

Result<void, std::error_code> replace_file(const fs::path& given, std::string_view bytes) {
  const auto fail = errno_failure;
  int link_error = 0;
  const auto resolved = final_target(given, link_error);
  if (!resolved) return fail(link_error);
  const fs::path& path = *resolved;
  struct stat original;
  const bool exists = ::stat(path.c_str(), &original) == 0;
  if (exists) {
    // A rename in a writable folder would replace a file that may not be written; so would the
    // superuser's writing, which ignores permissions: a file without any write permission is
    // one that its owner made read-only.
    if ((original.st_mode & 0222) == 0) return fail(EACCES);
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
    if (S_ISREG(original.st_mode) && original.st_nlink > 1) return rewrite_in_place(path, bytes);
  }
  uint8_t noise[8];
  random_bytes(noise);
  const fs::path temp =
      path.parent_path() / ("." + path.filename().string() + ".tmp-" + hex_text(noise));

  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(errno);
  const auto discard = [&](int code) {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(code);
  };
  if (exists && ::fchmod(fd.get(), original.st_mode & 07777) != 0) {
    return discard(errno);
  }
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return discard(errno);
  fd.reset();
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return fail(code);
  }
  return {};
}

Result<std::string, FileReadError> read_file(const fs::path& path) {
  using Kind = FileReadError::Kind;
  const auto fail = [](Kind kind, int code = 0) {
    return unexpected(FileReadError{kind, std::error_code(code, std::generic_category())});
  };
  // Looked at before opening: opening a FIFO for reading waits for a writer.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return fail(Kind::Missing);
    return fail(Kind::Failed, errno);
  }
  if (S_ISDIR(info.st_mode)) return fail(Kind::Failed, EISDIR);
  if (!S_ISREG(info.st_mode)) return fail(Kind::NotRegular);
  // Non-blocking, and looked at again, in case something else took the name meanwhile.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? fail(Kind::Missing) : fail(Kind::Failed, errno);
  if (::fstat(fd.get(), &info) != 0) return fail(Kind::Failed, errno);
  if (S_ISDIR(info.st_mode)) return fail(Kind::Failed, EISDIR);
  if (!S_ISREG(info.st_mode)) return fail(Kind::NotRegular);
  std::string bytes;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Kind::Failed, errno);
    if (n == 0) return bytes;
    bytes.append(buffer.data(), static_cast<size_t>(n));
  }
}

Result<void, PrivateFolderError> make_private_folder(const fs::path& path) {
  using Kind = PrivateFolderError::Kind;
  const auto fail = [](Kind kind, int code = 0) {
    return unexpected(PrivateFolderError{kind, std::error_code(code, std::generic_category())});
  };
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return unexpected(PrivateFolderError{Kind::Failed, error});
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(Kind::Failed, errno);
  // The folder as it is named, a link never followed: whoever owns a link can point it elsewhere.
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return fail(Kind::Failed, errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return fail(Kind::NotPrivate);
  // A folder of the user's own that a umask or an older version left open to others is set
  // back, as the files in it are.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return fail(Kind::NotPrivate);
  }
  return {};
}

void append_rotating(const fs::path& path, std::string_view bytes, uint64_t limit) {
  for (bool may_rotate : {true, false}) {
    // Non-blocking so that a FIFO in the file's place cannot hold the process; never through a
    // link, which would carry the lines wherever its owner points it.
    Fd fd(::open(path.c_str(),
                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                 0600));
    if (fd.get() < 0) return;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 1 ||
        info.st_uid != ::geteuid()) {
      return;
    }
    // Whatever mode an older version, another program or the umask gave it.
    if ((info.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) return;
    if (may_rotate && info.st_size > 0 &&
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

Result<void, FileWriteError> append_durably(const fs::path& path, std::string_view bytes) {
  using Kind = FileWriteError::Kind;
  const auto fail = [](Kind kind, int code = 0) {
    return unexpected(FileWriteError{kind, std::error_code(code, std::generic_category())});
  };
  // Never through a symbolic link, and non-blocking: a FIFO in the file's place then fails to
  // open (no reader) or opens at once, instead of holding this call and every writer behind it.
  constexpr int k_flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int raw = ::open(path.c_str(), k_flags | O_CREAT | O_EXCL, 0600);
  const bool created = raw >= 0;
  if (raw < 0 && errno == EEXIST) raw = ::open(path.c_str(), k_flags);
  Fd fd(raw);
  if (fd.get() < 0) {
    const int code = errno;
    // The open's own error for a link or a FIFO (ELOOP, ENXIO) would mislead; the name tells.
    struct stat named;
    if (::lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
      return fail(Kind::NotRegular);
    }
    return fail(Kind::Failed, code);
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return fail(Kind::Failed, errno);
  // Another name for the same file would carry the appended lines, and the mode, elsewhere.
  if (!S_ISREG(info.st_mode) || info.st_nlink > 1) return fail(Kind::NotRegular);
  // Whatever mode another program or the umask gave it, the file is the owner's alone.
  if ((info.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
    return fail(Kind::Failed, errno);
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return fail(Kind::Failed, errno);
  }
  // Appenders take turns, so that the length seen here is where this call's bytes begin and a
  // failed append can be cut off again without touching another process's line.
  if (::flock(fd.get(), LOCK_EX) != 0) return fail(Kind::Failed, errno);
  struct stat before;
  if (::fstat(fd.get(), &before) != 0) return fail(Kind::Failed, errno);
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    // A part of a line (a full disk stops a write midway) would glue the next line to it; what
    // was written goes, and the file ends with a whole line as before.
    const int code = errno;
    while (::ftruncate(fd.get(), before.st_size) != 0 && errno == EINTR) {
    }
    return fail(Kind::Failed, code);
  }
  if (created) {
    // The new file's name must reach the disk as well.
    Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) return fail(Kind::Failed, errno);
  }
  return {};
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

Result<size_t, std::string> read_in(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    return unexpected(io_error_text(std::error_code(errno, std::generic_category())));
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

DialogOutput message_box(std::string_view text, std::string_view title) {
  if (!has_display()) return {};
  return {run_capture({"zenity", "--info", "--no-markup", "--title=" + std::string(title),
                       "--text=" + std::string(text)}),
          {}};
}

DialogOutput key_dialog(const KeyDialogTexts& texts) {
  if (!has_display()) return {};
  // zenity's own button words stay: its dialog is the desktop's, not a drawn form.
  return {run_capture({"zenity", "--forms", "--title=" + std::string(texts.title),
                       "--text=" + std::string(texts.note),
                       "--add-entry=" + std::string(texts.key_label),
                       "--add-password=" + std::string(texts.secret_label), "--separator=\n"}),
          {}};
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

Result<void*, std::string> load_library(const char* name) {
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return unexpected(std::string(::dlerror()));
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
