// Everything that differs between operating systems. posix.cpp and windows.cpp implement it (the
// credential store in secret_service.cpp and credential_manager.cpp); the layers above never test
// the platform themselves. Failures are Result errors: the system's error code for file and I/O
// operations, the store's own text for the credential store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace tevra::platform {

// Prepares the standard streams: binary mode (no line-feed translation) and, where writing to a
// closed pipe would end the process, a plain error instead. Called once at start.
void init_process();

enum class KnownFolder { LocalAppData, RoamingAppData, Profile };

// The user's known folder, or nothing when the system cannot give it.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// The system's folder for temporary files.
std::filesystem::path temp_folder();

// A path as UTF-8 text; characters that cannot be represented are replaced.
std::string path_text(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);

// The full path of the running executable.
Result<std::filesystem::path, std::error_code> executable_path();

// Replaces the file's content with `bytes` through a temporary file that is renamed over it, so
// that a crash or a full disk never leaves it half written. A symbolic link is followed: the file
// it points to is replaced, in that file's folder, and the link stays. An existing file's
// permissions are kept. A file that may not be written is not replaced, with the system's reason
// (access denied): one marked read-only (POSIX: no write permission for anyone; Windows: the
// read-only attribute) also where the system would let this process write it. A file with more
// than one name (hard links) is written in place, after its space is reserved where the file
// system can, so that every name keeps showing it. On failure the original is untouched, apart
// from a failed write in place.
Result<void, std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes);

// Why a file was not read: nothing is there (also a dangling link); it is a FIFO, a device or a
// socket, which is never read (nor, where that could block, opened); or the open or a read failed
// with `error`, the system's reason (a folder, access denied, a file locked by another process).
struct FileReadError {
  enum class Kind { Missing, NotRegular, Failed } kind;
  std::error_code error;
};

// A whole file's bytes, following links.
Result<std::string, FileReadError> read_file(const std::filesystem::path& path);

// Why a folder was not taken as the user's own: it is not (another user's, one that its group or
// others may write, a symbolic link, not a folder at all), or creating or examining it failed
// with `error`, the system's reason.
struct PrivateFolderError {
  enum class Kind { NotPrivate, Failed } kind;
  std::error_code error;
};

// Creates the folder when it is missing (its missing parents as usual; on POSIX the folder itself
// with mode 0700) and succeeds only when nobody but this user can put or swap a file in it. On
// POSIX it must be a folder itself, not a symbolic link, owned by this process's user, and
// writable by neither its group nor others; an existing one that is not is refused, never
// changed. On Windows it must be a folder that is no reparse point; under the local application
// data folder it has the user's own permissions.
Result<void, PrivateFolderError> make_private_folder(const std::filesystem::path& path);

// Appends `bytes` with one write, creating the file. When the file would grow past `limit` bytes
// it is first renamed to the same name plus ".1" (replacing an older one) and a new file is
// started. Several processes may append at once: the file is rotated once, and a line written
// meanwhile lands in one of the two files. Only a regular file of this user's own, with no other
// hard link, is written: a symbolic link (on Windows any reparse point) is never followed, and
// nothing else is opened where that could block. The file is the owner's alone: created so (mode
// 0600 on POSIX) and, on POSIX, an existing one set back to 0600. Never fails towards its caller.
void append_rotating(const std::filesystem::path& path, std::string_view bytes, uint64_t limit);

// Why bytes were not appended: the name is not a regular file of its own (a symbolic link,
// a file with other hard links, a FIFO, a device, a socket; on Windows any reparse point), which
// is never written to, nor opened where that could block; or the open, a write or the sync failed
// with `error`, the system's reason.
struct FileWriteError {
  enum class Kind { NotRegular, Failed } kind;
  std::error_code error;
};

// Appends `bytes` to the file and returns only once the system reports them on disk. The file is
// readable and writable by its owner only: a missing one is created so (mode 0600 on POSIX; on
// Windows it takes its folder's permissions, under the local application data the user's own),
// and an existing one with another mode on POSIX is given 0600 before anything is written.
// Links are never followed. Several processes may append to one file: each call's bytes stay
// together.
Result<void, FileWriteError> append_durably(const std::filesystem::path& path,
                                            std::string_view bytes);

// An environment variable; nothing when it is unset or its value is not valid Unicode.
std::optional<std::string> env_var(const char* name);

// An I/O error as people read it: the system's message as the system gives it (without a
// trailing line break), then " (os error N)".
std::string io_error_text(const std::error_code& error);

// True for the named pipes through which MSYS and Cygwin terminals present a console: the part
// after the last backslash begins with "msys-" or "cygwin-" and contains "-pty".
bool is_terminal_pipe_name(std::string_view pipe_name);

// True when standard input is an interactive console or terminal.
bool stdin_is_console();

// Text for people on standard output or standard error, UTF-8. On a console it goes through the
// console's wide-character interface so that it shows whatever the code page.
void write_out(std::string_view text);
void write_err(std::string_view text);
// Flushes standard output; false when that failed.
bool flush_out();

// Raw protocol bytes: the count read, 0 at end of input; the error is the system's text.
Result<size_t, std::string> read_in(std::span<char> buffer);
// Writes all of `bytes` to standard output; false on any failure.
bool write_out_bytes(std::string_view bytes);

// Reads one line typed by a person (without its line end); nothing at end of input or on error.
// With echo off, a console hides what is typed; the console's echo is restored on every way out,
// also when a signal (Ctrl+C) ends the process meanwhile.
std::optional<std::string> read_line(bool echo);

// What a dialog program left: its standard output, or nothing when no dialog could be started;
// and what it wrote on standard error, for the log.
struct DialogOutput {
  std::optional<std::string> output;
  std::string errors;
};

// Dialog programs are started by their full path where the system has a fixed place for them
// (Windows: under the system folder), never looked up in the executable's or the current folder.

// Shows a modal message box and returns when it is closed; returns at once where none can be shown.
DialogOutput message_box(std::string_view text, std::string_view title);

// The key-entry dialog's words: its title, the labels of its two fields (the second one hides
// what is typed), the note under them, the two buttons.
struct KeyDialogTexts {
  std::string_view title;
  std::string_view key_label;
  std::string_view secret_label;
  std::string_view note;
  std::string_view save;
  std::string_view cancel;
};

// Shows the key-entry dialog; when confirmed, its output is the two values on two lines.
DialogOutput key_dialog(const KeyDialogTexts& texts);

// The operating system's credential store: the Windows Credential Manager (generic credential
// "<user>.<service>", with `comment` on the entry), elsewhere the Secret Service (attributes
// service and username). Errors are the store's own text, such as "No matching entry found in
// secure storage". When the Secret Service holds several items for one service and user (written
// by other tools), the most recently changed one is read.
Result<std::string, std::string> read_secret(std::string_view service, std::string_view user);
// Creates or replaces the entry. Afterwards it is the only one for this service and user: on the
// Secret Service every other matching item, whoever wrote it, is removed, and only once the new
// value is found stored. A value the store cannot hold whole (on the Secret Service, one with a
// NUL character) is refused before anything changes.
Result<void, std::string> write_secret(std::string_view service, std::string_view user,
                                       std::string_view value, std::string_view comment);
// Removes the entry (on the Secret Service every matching item): true when there was one, false
// when nothing was stored.
Result<bool, std::string> delete_secret(std::string_view service, std::string_view user);

// Prepares a TCP socket that is about to listen so that no other process can bind the same
// port while it does.
void make_listener_exclusive(std::uintptr_t socket);

// Lets the process hold at least `count` files and sockets open at once where the system limits
// that per process (the soft limit is raised, at most to the hard one). Never fails; a limit
// that cannot be raised stays as it was.
void allow_open_files(size_t count);

// Loads a shared library by file name; it stays loaded for the life of the process. The error is
// the system's reason.
Result<void*, std::string> load_library(const char* name);
// A function or variable of a loaded library, or nothing.
void* library_symbol(void* library, const char* name);

// Fills a table of function pointers from a shared library, stopping at the first that is
// missing:  FunctionLoader load("libx.so.1"); load.get("x_open", api.open).get("x_close",
// api.close); then `load.result()`.
class FunctionLoader {
 public:
  explicit FunctionLoader(const char* library_name);

  template <typename Function>
  FunctionLoader& get(const char* name, Function& slot) {
    if (!error_.empty()) return *this;
    void* symbol = library_symbol(library_, name);
    if (symbol == nullptr) {
      error_ = std::string(library_name_) + ": " + name + " not found";
    } else {
      slot = reinterpret_cast<Function>(symbol);
    }
    return *this;
  }

  // Nothing when the library and every function asked for were found; otherwise which was not.
  Result<void, std::string> result() const;

 private:
  const char* library_name_;
  void* library_ = nullptr;
  std::string error_;
};

// Fills `out` from the operating system's cryptographically secure random source.
void random_bytes(std::span<uint8_t> out);

}  // namespace tevra::platform
