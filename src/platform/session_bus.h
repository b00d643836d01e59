// Where a user's D-Bus session bus is, for a process whose environment does not say.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tevra::platform {

// What the choice looks at: the process's variables (empty when unset) and its user id.
struct SessionBusClues {
  std::string_view address;      // DBUS_SESSION_BUS_ADDRESS
  std::string_view runtime_dir;  // XDG_RUNTIME_DIR
  unsigned long uid = 0;
};

// The address to connect to when none is given: "unix:path=" and the first socket that exists of
// $XDG_RUNTIME_DIR/bus and /run/user/<uid>/bus, where desktop sessions place the bus. Nothing when
// the address is given already or no socket is there. `socket_exists` is asked about each place.
std::optional<std::string> fallback_session_bus(
    const SessionBusClues& clues, const std::function<bool(const std::string&)>& socket_exists);

}  // namespace tevra::platform
