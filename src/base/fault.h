// Internal faults: a broken invariant or an exception nobody handled. The front end installs the
// reporter that fits its run mode; the fault is reported once, then unwinds to the nearest
// boundary (the main sequence, or one HTTP request), which ends only what it guards.
#pragma once

#include <exception>
#if !__has_builtin(__builtin_COLUMN)
#include <source_location>
#endif
#include <string>
#include <string_view>

namespace tevra {

using FaultReporter = void (*)(std::string_view description);

// A place in the source, filled in where a function that takes it as a default argument is
// called, as std::source_location is. clang 14 cannot compile libstdc++'s std::source_location
// (it lacks the builtin that needs), and GCC 12 lacks __builtin_COLUMN, so each compiler gets the
// one it has.
class SourceLocation {
 public:
#if __has_builtin(__builtin_COLUMN)
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return SourceLocation(file, line, column);
  }
#else
  static constexpr SourceLocation current(
      std::source_location where = std::source_location::current()) noexcept {
    return SourceLocation(where.file_name(), where.line(), where.column());
  }
#endif
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  constexpr SourceLocation(const char* file, unsigned line, unsigned column) noexcept
      : file_(file), line_(line), column_(column) {}
  const char* file_;
  unsigned line_;
  unsigned column_;
};

// Replaces the reporter and returns the one it replaced; the default writes the description to
// standard error.
FaultReporter set_fault_reporter(FaultReporter reporter);

// "panicked at file:line:col:\n" followed by the message.
std::string fault_description(std::string_view message, const SourceLocation& where);

// Thrown by panic after the fault has been reported.
struct FaultUnwind : std::exception {
  const char* what() const noexcept override { return "internal fault"; }
};

// Reports a broken invariant at the caller's location and unwinds.
[[noreturn]] void panic(std::string_view message, SourceLocation where = SourceLocation::current());

// Whether TEVRA_DEBUG_ASSERT checks anything in this build: in debug builds (without NDEBUG), as
// the sanitizer builds are; the optimised builds leave the checks out.
#ifdef NDEBUG
inline constexpr bool debug_assertions = false;
#else
inline constexpr bool debug_assertions = true;
#endif

// Reports "debug assertion failed: " and the expression at the assertion's location, and unwinds
// as panic does.
[[noreturn]] void debug_assertion_failed(std::string_view expression,
                                         SourceLocation where = SourceLocation::current());

// TEVRA_DEBUG_ASSERT(condition) checks a precondition or an invariant that callers are trusted
// with, in debug builds only: a false condition is a fault, reported and unwound as by panic.
// Elsewhere the condition is not evaluated (it stays compiled, so that what only it uses counts
// as used): it must have no effect that the program relies on.
#ifdef NDEBUG
#define TEVRA_DEBUG_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#else
#define TEVRA_DEBUG_ASSERT(condition)                  \
  (static_cast<bool>(condition) ? static_cast<void>(0) \
                                : ::tevra::debug_assertion_failed(#condition))
#endif

// Named places in the program where a test program can make a fault happen, to show that the
// real code around them recovers (or ends) as it must. Nothing happens at them unless a hook is
// installed, which only test programs do.
using FaultHook = void (*)(std::string_view point);
void set_fault_hook(FaultHook hook);
void fault_point(std::string_view point);

// Runs `body`; a fault inside it is reported (once) and stops it. Returns false after a fault.
// `where` names the boundary for exceptions that carry no location of their own.
template <typename Body>
bool run_guarded(Body&& body, SourceLocation where = SourceLocation::current());

void report_fault(std::string_view message, const SourceLocation& where);

template <typename Body>
bool run_guarded(Body&& body, SourceLocation where) {
  try {
    body();
    return true;
  } catch (const FaultUnwind&) {
    return false;
  } catch (const std::exception& e) {
    report_fault(e.what(), where);
  } catch (...) {
    report_fault("unknown exception", where);
  }
  return false;
}

}  // namespace tevra
