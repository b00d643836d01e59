// Stands in for powershell.exe in Windows tests: records its command line (UTF-8, one line per
// run) in "<itself>.ran", answers like the key dialog on standard output and complains on
// standard error, byte for byte.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace {

void write_all(HANDLE handle, std::string_view bytes) {
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int main() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring marker = std::wstring(self, n) + L".ran";
  const HANDLE file = CreateFileW(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    write_all(file, tevra::platform::path_text(std::filesystem::path(GetCommandLineW())) + "\n");
    CloseHandle(file);
  }
  write_all(GetStdHandle(STD_OUTPUT_HANDLE), "fake-key\r\nfake-secret\r\n");
  write_all(GetStdHandle(STD_ERROR_HANDLE), "fake powershell complaint\r\n");
  return 0;
}
