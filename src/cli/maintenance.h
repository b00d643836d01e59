// The run modes that change what set-up left behind: new keys, and taking the program out.
#pragma once

namespace tevra::cli {

// The exit status of a maintenance run that left something undone.
inline constexpr int incomplete_exit_status = 1;

// --reset-keys: asks for both keys as set-up does when none are stored, replaces both stored
// entries (or, when the store refuses, reports it and leaves them as they were) and prints
// "[키] 저장 완료.". No registration, no update check, no message box. Returns the exit status:
// 0 once both are stored, incomplete_exit_status otherwise.
int run_reset_keys();

// --uninstall: removes the "tevra" server from every host file set-up writes, deletes both stored
// keys and says where the log and the order journal stay. At a console it asks first; with
// standard input from a pipe or a file it goes ahead. Running it again finds nothing to remove.
// Returns the exit status: incomplete_exit_status when a host file or a key could not be taken
// out, 0 otherwise (also when the person at the console said no, which was done as asked).
int run_uninstall();

}  // namespace tevra::cli
