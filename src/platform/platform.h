// Everything that differs between operating systems. posix.cpp and windows.cpp implement it; the
// layers above never test the platform themselves.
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
std::optional<std::filesystem::path> executable_path(std::error_code& error);

// Replaces the file's content with `bytes` through a temporary file that is renamed over it, so
// that a crash or a full disk never leaves it half written. A symbolic link is followed: the file
// it points to is replaced, in that file's folder, and the link stays. An existing file's
// permissions are kept. False with `error` set on failure; the original is then untouched.
bool replace_file(const std::filesystem::path& path, std::string_view bytes,
                  std::error_code& error);

enum class FileRead { Read, Missing, NotRegular, Failed };

// Reads a whole file, following links. Missing when nothing is there (also a dangling link);
// NotRegular for a FIFO, a device or a socket, which is never read (nor, where that could block,
// opened); Failed with `error` set to the system's reason when the open or a read fails (a folder,
// access denied, a file locked by another process, an I/O error).
FileRead read_file(const std::filesystem::path& path, std::string& bytes, std::error_code& error);

// Appends `bytes` with one write, creating the file. When the file would grow past `limit` bytes
// it is first renamed to the same name plus ".1" (replacing an older one) and a new file is
// started. Several processes may append at once: the file is rotated once, and a line written
// meanwhile lands in one of the two files. Never fails towards its caller.
void append_rotating(const std::filesystem::path& path, std::string_view bytes, uint64_t limit);

// Appends `bytes` to the file and returns only once the system reports them on disk. A missing
// file is created readable and writable by its owner only (mode 0600 on POSIX; on Windows it
// takes its folder's permissions, under the local application data the user's own). Several
// processes may append to one file: each call's bytes stay together. False with `error` set on
// failure.
bool append_durably(const std::filesystem::path& path, std::string_view bytes,
                    std::error_code& error);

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

// Raw protocol bytes. read_in returns the count read (0 at end of input) or -1 with `error` set.
long read_in(char* buffer, size_t size, std::string& error);
// Writes all of `bytes` to standard output; false on any failure.
bool write_out_bytes(std::string_view bytes);

// Reads one line typed by a person (without its line end); nothing at end of input or on error.
// With echo off, a console hides what is typed; the console's echo is restored on every way out,
// also when a signal (Ctrl+C) ends the process meanwhile.
std::optional<std::string> read_line(bool echo);

// Shows a modal message box and returns when it is closed; returns at once where none can be shown.
// What the dialog program wrote on its standard error (for the log) is put in `error_output`.
// On Windows the dialog program is started by its full path under the system folder, never
// looked up in the executable's or the current folder.
void message_box(std::string_view text, std::string_view title, std::string& error_output);

// Shows the key-entry dialog; its captured standard output (two lines when confirmed), or nothing
// when no dialog could be started. Standard error as for message_box.
std::optional<std::string> key_dialog_output(std::string& error_output);

// The operating system's credential store: the Windows Credential Manager (generic credential
// "<user>.<service>"), elsewhere the Secret Service (attributes service and username). On failure
// `error` holds the store's own text, such as "No matching entry found in secure storage".
// When the Secret Service holds several items for one service and user (written by other tools),
// the most recently changed one is read.
bool read_secret(std::string_view service, std::string_view user, std::string& value,
                 std::string& error);
// Creates or replaces the entry. Afterwards it is the only one for this service and user: on the
// Secret Service every other matching item, whoever wrote it, is removed.
bool write_secret(std::string_view service, std::string_view user, std::string_view value,
                  std::string& error);

enum class SecretRemoval { Removed, NothingStored, Failed };
// Removes the entry (on the Secret Service every matching item); NothingStored when there was
// none, Failed with `error` set to the store's text.
SecretRemoval delete_secret(std::string_view service, std::string_view user, std::string& error);

// Prepares a TCP socket that is about to listen so that no other process can bind the same
// port while it does.
void make_listener_exclusive(std::uintptr_t socket);

// Lets the process hold at least `count` files and sockets open at once where the system limits
// that per process (the soft limit is raised, at most to the hard one). Never fails; a limit
// that cannot be raised stays as it was.
void allow_open_files(size_t count);

// Loads a shared library by file name; nothing, with `error` set, when it cannot be loaded.
// Libraries stay loaded for the life of the process.
void* load_library(const char* name, std::string& error);
// A function or variable of a loaded library, or nothing.
void* library_symbol(void* library, const char* name);

// Fills `out` from the operating system's cryptographically secure random source.
void random_bytes(std::span<uint8_t> out);

}  // namespace tevra::platform
