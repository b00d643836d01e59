// The ownership test of a session bus found by its usual place, on POSIX systems.
#include <sys/stat.h>

#include "platform/session_bus.h"

namespace tevra::platform {

bool owned_bus_socket(const std::string& path, unsigned long uid) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  // lstat on both: a link is judged as the link, never by what it points to, which its owner
  // could change at any time.
  struct stat socket_info;
  struct stat folder_info;
  if (::lstat(path.c_str(), &socket_info) != 0 || ::lstat(folder.c_str(), &folder_info) != 0) {
    return false;
  }
  const bool socket_ours = S_ISSOCK(socket_info.st_mode) && socket_info.st_uid == uid;
  // In a folder that others may write, the socket could be swapped between this look and the
  // connection.
  const bool folder_ours = S_ISDIR(folder_info.st_mode) && folder_info.st_uid == uid &&
                           (folder_info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  return socket_ours && folder_ours;
}

}  // namespace tevra::platform
