/*
 * The name is cut after its last backslash, so "\\.\pipe\msys-1234-pty0-to-master" is tested as
 * "msys-1234-pty0-to-master".
 */
#include "platform/platform.h"

namespace tevra::platform {

bool is_terminal_pipe_name(std::string_view pipe_name) {
  if (const auto slash = pipe_name.rfind('\\'); slash != std::string_view::npos) {
    pipe_name.remove_prefix(slash + 1);
  }
  return (pipe_name.starts_with("msys-") || pipe_name.starts_with("cygwin-")) &&
         pipe_name.find("-pty") != std::string_view::npos;
}

}  // namespace tevra::platform
