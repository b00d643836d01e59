// Internal faults: a broken invariant or an exception nobody handled. The front end installs the
// reporter that fits its run mode; the fault is reported once, then unwinds to the nearest
// boundary (the main sequence, or one HTTP request), which ends only what it guards.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace tevra {

using FaultReporter = void (*)(std::string_view description);

// Replaces the reporter; the default writes the description to standard error.
void set_fault_reporter(FaultReporter reporter);

// "panicked at file:line:col:\n" followed by the message.
std::string fault_description(std::string_view message, const std::source_location& where);

// Thrown by panic after the fault has been reported.
struct FaultUnwind : std::exception {
  const char* what() const noexcept override { return "internal fault"; }
};

// Reports a broken invariant at the caller's location and unwinds.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Runs `body`; a fault inside it is reported (once) and stops it. Returns false after a fault.
// `where` names the boundary for exceptions that carry no location of their own.
template <typename Body>
bool run_guarded(Body&& body, std::source_location where = std::source_location::current());

void report_fault(std::string_view message, const std::source_location& where);

template <typename Body>
bool run_guarded(Body&& body, std::source_location where) {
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
