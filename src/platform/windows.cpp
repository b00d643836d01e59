#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/hex.h"
#include "platform/platform.h"
#include "platform/wide_text.h"

namespace tevra::platform {

namespace fs = std::filesystem;

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

namespace {

// The calling thread's last Windows error, as an error code.
std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The file that `path` finally names, symbolic links followed; the path itself when it names
// nothing yet or cannot be resolved.
fs::path final_target(const fs::path& path) {
  Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return path;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return path;
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(n + 1);
  }
}

struct CoTaskFree {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool write_handle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

void write_text(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (is_console(handle)) {
    const std::wstring wide = widen(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  write_handle(handle, text);
}

// Quotes one argument the way CommandLineToArgvW splits it back.
std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

// The current environment block plus `extra` name=value pairs.
std::wstring environment_with(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p != L'\0'; p += wcslen(p) + 1) {
      block.append(p).push_back(L'\0');
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [name, value] : extra) {
    block.append(name).append(L"=").append(value).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// PowerShell under the system folder. Never a bare name: CreateProcessW would look in the
// executable's folder and the current folder first, where anyone may have put a powershell.exe.
std::optional<std::wstring> powershell_path() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::wstring(buffer, n) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

// Reads a pipe to its end on a thread of its own, so that a child writing much to one pipe
// cannot block while the other is being read.
class PipeDrain {
 public:
  explicit PipeDrain(HANDLE pipe) : pipe_(pipe) {
    thread_ = CreateThread(nullptr, 0, &PipeDrain::run, this, 0, nullptr);
    if (thread_ == nullptr) run(this);  // read it here, after the child, as the last resort
  }
  PipeDrain(const PipeDrain&) = delete;
  PipeDrain& operator=(const PipeDrain&) = delete;
  ~PipeDrain() { finish(); }
  std::string finish() {
    if (thread_ != nullptr) {
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    return std::move(text_);
  }

 private:
  static DWORD WINAPI run(void* self) {
    auto* drain = static_cast<PipeDrain*>(self);
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(drain->pipe_, buffer, sizeof(buffer), &n, nullptr) && n > 0) {
      drain->text_.append(buffer, n);
    }
    return 0;
  }
  HANDLE pipe_;
  HANDLE thread_ = nullptr;
  std::string text_;
};

// Runs PowerShell with `script`; values reach the script as environment variables, never as part
// of its text. Its standard output is captured (nothing when PowerShell did not start), and so is
// its standard error, which never reaches our console.
DialogOutput run_powershell(const std::wstring& script,
                            const std::vector<std::pair<std::wstring, std::wstring>>& values) {
  const auto program = powershell_path();
  if (!program) return {};
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return {};
  Handle out_read_end(out_read), out_write_end(out_write);
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) return {};
  Handle err_read_end(err_read), err_write_end(err_write);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;

  // The program's own name quoted always: a system path holds no quote but may hold blanks.
  std::wstring command =
      L"\"" + *program + L"\" -NoProfile -STA -Command " + quote_argument(script);
  std::wstring env = environment_with(values);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program->c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(), nullptr, &startup,
                      &info)) {
    return {};
  }
  Handle process(info.hProcess), thread(info.hThread);
  out_write_end.reset();
  err_write_end.reset();

  PipeDrain errors(err_read);
  std::string output;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(out_read, buffer, sizeof(buffer), &n, nullptr) && n > 0) output.append(buffer, n);
  WaitForSingleObject(info.hProcess, INFINITE);
  return {std::move(output), errors.finish()};
}

// The console's input mode to put back when Ctrl+C or closing the window ends the process
// during hidden input.
HANDLE g_hidden_console = nullptr;
DWORD g_visible_mode = 0;

BOOL WINAPI restore_console_mode(DWORD) {
  SetConsoleMode(g_hidden_console, g_visible_mode);
  return FALSE;  // the default handler still ends the process
}

// Typing hidden on the console for as long as the object lives; the echo comes back when it
// ends, or when Ctrl+C, Ctrl+Break or closing the window ends the process first.
class HiddenConsoleInput {
 public:
  HiddenConsoleInput(HANDLE console, bool hide) : console_(console) {
    active_ = hide && GetConsoleMode(console, &saved_);
    if (!active_) return;
    g_hidden_console = console;
    g_visible_mode = saved_;
    SetConsoleCtrlHandler(&restore_console_mode, TRUE);
    SetConsoleMode(console, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  HiddenConsoleInput(const HiddenConsoleInput&) = delete;
  HiddenConsoleInput& operator=(const HiddenConsoleInput&) = delete;
  ~HiddenConsoleInput() {
    if (!active_) return;
    SetConsoleMode(console_, saved_);
    SetConsoleCtrlHandler(&restore_console_mode, FALSE);
  }

 private:
  HANDLE console_;
  DWORD saved_ = 0;
  bool active_ = false;
};

}  // namespace

void init_process() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::optional<fs::path> known_folder(KnownFolder folder) {
  const KNOWNFOLDERID* id = &FOLDERID_LocalAppData;
  if (folder == KnownFolder::RoamingAppData) id = &FOLDERID_RoamingAppData;
  if (folder == KnownFolder::Profile) id = &FOLDERID_Profile;
  wchar_t* raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(*id, 0, nullptr, &raw);
  std::unique_ptr<wchar_t, CoTaskFree> owned(raw);
  if (FAILED(hr) || raw == nullptr) return std::nullopt;
  return fs::path(raw);
}

fs::path temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return fs::path(L"C:\\Windows\\Temp");
  return fs::path(std::wstring(buffer, n));
}

std::string path_text(const fs::path& path) { return narrow(path.native()); }

fs::path path_from_utf8(std::string_view text) { return fs::path(widen(text)); }

Result<fs::path, std::error_code> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return unexpected(last_error());
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

// How many names (hard links) the file has; 0 when it cannot be opened.
DWORD link_count(const fs::path& path) {
  Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (file.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.get(), &info))
    return 0;
  return info.nNumberOfLinks;
}

// Writing into the file itself is the only way to keep every name of a file with several (hard
// links); a move would leave the other names with the old content. Space is reserved first, so
// that a full disk stops it before anything is overwritten.
Result<void, std::error_code> rewrite_in_place(const fs::path& path, std::string_view bytes) {
  const auto fail = [] { return unexpected(last_error()); };
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return fail();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return fail();
  if (static_cast<uint64_t>(size.QuadPart) < bytes.size()) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes.size());
    // A file system that cannot reserve space is written all the same.
    if (!SetFileInformationByHandle(file.get(), FileAllocationInfo, &allocation,
                                    sizeof allocation) &&
        (GetLastError() == ERROR_DISK_FULL || GetLastError() == ERROR_HANDLE_DISK_FULL)) {
      return fail();
    }
  }
  if (!write_handle(file.get(), bytes) || !SetEndOfFile(file.get()) ||
      !FlushFileBuffers(file.get())) {
    return fail();
  }
  return {};
}

}  // namespace

Result<void, std::error_code> replace_file(const fs::path& given, std::string_view bytes) {
  const auto fail = [] { return unexpected(last_error()); };
  const fs::path path = final_target(given);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Moving over it would fail as well; said before a temporary file is made.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return fail();
    }
    if (link_count(path) > 1) return rewrite_in_place(path, bytes);
  }
  uint8_t noise[8];
  random_bytes(noise);
  const fs::path temp =
      path.parent_path() / (L"." + path.filename().wstring() + L".tmp-" + widen(hex_text(noise)));

  Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return fail();
  const bool written = write_handle(file.get(), bytes) && FlushFileBuffers(file.get());
  const DWORD write_error = GetLastError();
  file.reset();
  if (!written) {
    DeleteFileW(temp.c_str());
    SetLastError(write_error);
    return fail();
  }
  if (!MoveFileExW(temp.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD move_error = GetLastError();
    DeleteFileW(temp.c_str());
    SetLastError(move_error);
    return fail();
  }
  return {};
}

Result<std::string, FileReadError> read_file(const fs::path& path) {
  using Kind = FileReadError::Kind;
  const auto fail = [](Kind kind, DWORD code = 0) {
    return unexpected(
        FileReadError{kind, std::error_code(static_cast<int>(code), std::system_category())});
  };
  // Every sharing mode: a file that another program has open is still read, unless it has
  // locked it; a folder fails to open as a file, with the system's reason.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return fail(Kind::Missing);
    return fail(Kind::Failed, code);
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail(Kind::NotRegular);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof(buffer), &n, nullptr)) {
      return fail(Kind::Failed, GetLastError());
    }
    if (n == 0) return bytes;
    bytes.append(buffer, n);
  }
}

Result<void, PrivateFolderError> make_private_folder(const fs::path& path) {
  using Kind = PrivateFolderError::Kind;
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return unexpected(PrivateFolderError{Kind::Failed, error});
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return unexpected(PrivateFolderError{Kind::Failed, last_error()});
  }
  // A junction or a link could lead anywhere; the local application data folder's own
  // permissions are the user's.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return unexpected(PrivateFolderError{Kind::NotPrivate, {}});
  }
  return {};
}

void append_rotating(const fs::path& path, std::string_view bytes, uint64_t limit) {
  for (bool may_rotate : {true, false}) {
    // Shared for deletion too, so that another process can rename the file while it is open here.
    // A reparse point is opened itself, never what it points to, and left alone.
    Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        info.nNumberOfLinks > 1) {
      return;
    }
    LARGE_INTEGER size{};
    if (may_rotate && GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
        static_cast<uint64_t>(size.QuadPart) + bytes.size() > limit) {
      // Whoever holds the lock first renames the file; the others find the name taken by a new
      // file (or by nothing yet) and leave it, so a rotation never happens twice.
      OVERLAPPED whole{};
      if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        BY_HANDLE_FILE_INFORMATION mine{}, named{};
        Handle by_name(CreateFileW(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (by_name.get() != INVALID_HANDLE_VALUE &&
            GetFileInformationByHandle(file.get(), &mine) &&
            GetFileInformationByHandle(by_name.get(), &named) &&
            mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
            mine.nFileIndexHigh == named.nFileIndexHigh &&
            mine.nFileIndexLow == named.nFileIndexLow) {
          by_name.reset();
          std::wstring previous = path.native() + L".1";
          MoveFileExW(path.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
      }
      continue;
    }
    (void)write_handle(file.get(), bytes);
    return;
  }
}

Result<void, FileWriteError> append_durably(const fs::path& path, std::string_view bytes) {
  using Kind = FileWriteError::Kind;
  const auto fail = [](Kind kind, DWORD code = 0) {
    return unexpected(
        FileWriteError{kind, std::error_code(static_cast<int>(code), std::system_category())});
  };
  // Append-only access: every write lands at the file's end, whoever else appends. A reparse
  // point (a symbolic link, a junction) is opened itself, never what it points to, and refused.
  Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return fail(Kind::Failed, GetLastError());
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail(Kind::NotRegular);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return fail(Kind::Failed, GetLastError());
  // Another name for the same file would carry the appended lines elsewhere.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks > 1) {
    return fail(Kind::NotRegular);
  }
  LARGE_INTEGER before{};
  if (!GetFileSizeEx(file.get(), &before)) return fail(Kind::Failed, GetLastError());
  if (!write_handle(file.get(), bytes) || !FlushFileBuffers(file.get())) {
    const DWORD code = GetLastError();
    // A part of a line (a full disk stops a write midway) would glue the next line to it: the
    // file is cut back to where this call began, through a handle that may set its end.
    Handle cut(ReOpenFile(file.get(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          FILE_FLAG_OPEN_REPARSE_POINT));
    if (cut.get() != INVALID_HANDLE_VALUE) {
      FILE_END_OF_FILE_INFO end{};
      end.EndOfFile = before;
      SetFileInformationByHandle(cut.get(), FileEndOfFileInfo, &end, sizeof end);
    }
    return fail(Kind::Failed, code);
  }
  return {};
}

std::optional<std::string> env_var(const char* name) {
  const std::wstring wide_name = widen(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(n);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(),
                          static_cast<int>(value.size()), nullptr, 0, nullptr, nullptr);
  if (bytes == 0 && !value.empty()) return std::nullopt;  // not valid Unicode counts as unset
  return narrow(value);
}

std::string io_error_text(const std::error_code& error) {
  std::string message;
  if (error.category() == std::system_category()) {
    // The system's own wording in the user's language, as UTF-8 whatever the code page.
    wchar_t* raw = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&raw), 0,
        nullptr);
    if (n != 0 && raw != nullptr) message = narrow(std::wstring_view(raw, n));
    if (raw != nullptr) LocalFree(raw);
  }
  if (message.empty()) message = error.message();
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message + " (os error " + std::to_string(error.value()) + ")";
}

bool stdin_is_console() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (is_console(handle)) return true;
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  // MSYS and Cygwin terminals present themselves as named pipes such as
  // \msys-1888ae32e00d56aa-pty0-to-master.
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer, sizeof(buffer))) return false;
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer);
  return is_terminal_pipe_name(
      narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t))));
}

void write_out(std::string_view text) { write_text(STD_OUTPUT_HANDLE, text); }

void write_err(std::string_view text) { write_text(STD_ERROR_HANDLE, text); }

bool flush_out() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return is_console(handle) || FlushFileBuffers(handle) || GetLastError() == ERROR_INVALID_HANDLE ||
         GetFileType(handle) == FILE_TYPE_PIPE;
}

Result<size_t, std::string> read_in(std::span<char> buffer) {
  DWORD n = 0;
  if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(), static_cast<DWORD>(buffer.size()), &n,
               nullptr)) {
    return static_cast<size_t>(n);
  }
  const DWORD code = GetLastError();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return size_t{0};
  return unexpected(io_error_text(std::error_code(static_cast<int>(code), std::system_category())));
}

bool write_out_bytes(std::string_view bytes) {
  return write_handle(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

std::optional<std::string> read_line(bool echo) {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(handle)) {
    std::wstring line;
    bool got_any = false;
    {
      const HiddenConsoleInput hidden(handle, !echo);
      for (;;) {
        wchar_t ch;
        DWORD n = 0;
        if (!ReadConsoleW(handle, &ch, 1, &n, nullptr) || n == 0) break;
        got_any = true;
        if (ch == L'\n') break;
        line.push_back(ch);
      }
    }
    if (!echo) write_out("\n");
    if (!got_any) return std::nullopt;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    return narrow(line);
  }
  std::string line;
  bool got_any = false;
  for (;;) {
    char ch;
    DWORD n = 0;
    if (!ReadFile(handle, &ch, 1, &n, nullptr) || n == 0) break;
    got_any = true;
    if (ch == '\n') break;
    line.push_back(ch);
  }
  if (!got_any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

DialogOutput message_box(std::string_view text, std::string_view title) {
  return run_powershell(
      L"Add-Type -AssemblyName System.Windows.Forms; "
      L"[void][System.Windows.Forms.MessageBox]::Show($env:TEVRA_BOX_TEXT, $env:TEVRA_BOX_TITLE)",
      {{L"TEVRA_BOX_TEXT", widen(text)}, {L"TEVRA_BOX_TITLE", widen(title)}});
}

DialogOutput key_dialog(const KeyDialogTexts& texts) {
  // The script writes UTF-8 so that the captured bytes decode the same whatever the code page.
  static const wchar_t* const script =
      L"[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; "
      L"Add-Type -AssemblyName System.Windows.Forms; Add-Type -AssemblyName System.Drawing; "
      L"$f = New-Object System.Windows.Forms.Form; "
      L"$f.Text = $env:TEVRA_DIALOG_TITLE; "
      L"$f.ClientSize = New-Object System.Drawing.Size(440, 210); "
      L"$f.StartPosition = 'CenterScreen'; $f.TopMost = $true; "
      L"$f.FormBorderStyle = 'FixedDialog'; $f.MaximizeBox = $false; $f.MinimizeBox = $false; "
      L"$l1 = New-Object System.Windows.Forms.Label; $l1.Text = $env:TEVRA_DIALOG_KEY; "
      L"$l1.Location = New-Object System.Drawing.Point(14, 14); $l1.AutoSize = $true; "
      L"$k = New-Object System.Windows.Forms.TextBox; "
      L"$k.Location = New-Object System.Drawing.Point(14, 34); "
      L"$k.Size = New-Object System.Drawing.Size(412, 24); "
      L"$l2 = New-Object System.Windows.Forms.Label; $l2.Text = $env:TEVRA_DIALOG_SECRET; "
      L"$l2.Location = New-Object System.Drawing.Point(14, 66); $l2.AutoSize = $true; "
      L"$s = New-Object System.Windows.Forms.TextBox; "
      L"$s.Location = New-Object System.Drawing.Point(14, 86); "
      L"$s.Size = New-Object System.Drawing.Size(412, 24); $s.UseSystemPasswordChar = $true; "
      L"$l3 = New-Object System.Windows.Forms.Label; $l3.Text = $env:TEVRA_DIALOG_NOTE; "
      L"$l3.Location = New-Object System.Drawing.Point(14, 120); $l3.AutoSize = $true; "
      L"$l3.ForeColor = [System.Drawing.Color]::Gray; "
      L"$ok = New-Object System.Windows.Forms.Button; $ok.Text = $env:TEVRA_DIALOG_SAVE; "
      L"$ok.Location = New-Object System.Drawing.Point(250, 150); "
      L"$ok.Size = New-Object System.Drawing.Size(80, 30); $ok.DialogResult = 'OK'; "
      L"$no = New-Object System.Windows.Forms.Button; $no.Text = $env:TEVRA_DIALOG_CANCEL; "
      L"$no.Location = New-Object System.Drawing.Point(346, 150); "
      L"$no.Size = New-Object System.Drawing.Size(80, 30); $no.DialogResult = 'Cancel'; "
      L"$f.AcceptButton = $ok; $f.CancelButton = $no; "
      L"$f.Controls.AddRange(@($l1, $k, $l2, $s, $l3, $ok, $no)); "
      L"if ($f.ShowDialog() -eq 'OK') { [Console]::Out.Write($k.Text + \"`n\" + $s.Text + \"`n\") "
      L"}";
  return run_powershell(script, {{L"TEVRA_DIALOG_TITLE", widen(texts.title)},
                                 {L"TEVRA_DIALOG_KEY", widen(texts.key_label)},
                                 {L"TEVRA_DIALOG_SECRET", widen(texts.secret_label)},
                                 {L"TEVRA_DIALOG_NOTE", widen(texts.note)},
                                 {L"TEVRA_DIALOG_SAVE", widen(texts.save)},
                                 {L"TEVRA_DIALOG_CANCEL", widen(texts.cancel)}});
}

void make_listener_exclusive(std::uintptr_t socket) {
  const BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

// Sockets are not limited per process.
void allow_open_files(size_t) {}

Result<void*, std::string> load_library(const char* name) {
  HMODULE library = LoadLibraryW(widen(name).c_str());
  if (library == nullptr) {
    return unexpected(std::string(name) + ": Windows error code " + std::to_string(GetLastError()));
  }
  return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void random_bytes(std::span<uint8_t> out) {
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    std::abort();
  }
}

}  // namespace tevra::platform
