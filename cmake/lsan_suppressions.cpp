// Built into sanitizer builds only.

// Leaks that LeakSanitizer finds inside system libraries, which this program cannot free: each
// names the library function whose allocation is lost.
extern "C" const char* __lsan_default_suppressions() {
  // libsecret 0.20 loses a few bytes of GIO's asynchronous start-up for every item a search
  // returns, although the items themselves are released.
  return "leak:secret_item_new_for_dbus_path\n";
}

// GLib is built without frame pointers: only the slow unwinder reaches the library functions
// named above, so that a leak there is told apart from one in this program.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// Standard error belongs to the program's own texts, which tests compare byte for byte.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
