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

// The address to connect to when none is given: "unix:path=" and the first usable socket of
// $XDG_RUNTIME_DIR/bus and /run/user/<uid>/bus, where desktop sessions place the bus. Nothing when
// the address is given already or no usable socket is there. `socket_usable` is asked about each
// place.
std::optional<std::string> fallback_session_bus(
    const SessionBusClues& clues, const std::function<bool(const std::string&)>& socket_usable);

// True when `path` can only be this user's own bus: a socket itself (a symbolic link does not
// count) owned by `uid`, in a real folder (not a link) owned by `uid` that neither its group nor
// others may write. A socket that another user could have put there, or could replace, would
// take the user's keys to whoever listens on it. POSIX only.
bool owned_bus_socket(const std::string& path, unsigned long uid);

}  // namespace tevra::platform
