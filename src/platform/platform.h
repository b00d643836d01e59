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

// Replaces the file's content with `bytes` through a temporary file in the same folder that is
// renamed over it, so that a crash or a full disk never leaves it half written. An existing
// file's permissions are kept. False with `error` set on failure; the original is then untouched.
bool replace_file(const std::filesystem::path& path, std::string_view bytes,
                  std::error_code& error);

// An environment variable; nothing when it is unset or its value is not valid Unicode.
std::optional<std::string> env_var(const char* name);

// An I/O error as people read it: the system's message, then " (os error N)".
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
// With echo off, a console hides what is typed.
std::optional<std::string> read_line(bool echo);

// Shows a modal message box and returns when it is closed; returns at once where none can be shown.
void message_box(std::string_view text, std::string_view title);

// Shows the key-entry dialog; its captured standard output (two lines when confirmed), or nothing
// when no dialog could be started.
std::optional<std::string> key_dialog_output();

// The operating system's credential store: the Windows Credential Manager (generic credential
// "<user>.<service>"), elsewhere the Secret Service (attributes service and username). On failure
// `error` holds the store's own text, such as "No matching entry found in secure storage".
bool read_secret(std::string_view service, std::string_view user, std::string& value,
                 std::string& error);
// Creates or replaces the entry.
bool write_secret(std::string_view service, std::string_view user, std::string_view value,
                  std::string& error);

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
