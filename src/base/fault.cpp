/*
 * Holds the fault reporter and the test fault hook as atomic function pointers, so they can be
 * replaced while other threads read them. panic and failed debug assertions format the location
 * and message, pass them to the current reporter, then throw FaultUnwind for run_guarded to catch.
 */
#include "base/fault.h"

#include <atomic>
#include <cstdio>

namespace tevra {

namespace {

// The programs install reporters of their own; this one serves the tests and the tools.
void report_to_stderr(std::string_view description) {
  std::fwrite(description.data(), 1, description.size(), stderr);
  std::fputc('\n', stderr);
}

std::atomic<FaultReporter> g_reporter{&report_to_stderr};
std::atomic<FaultHook> g_hook{nullptr};

}  // namespace

FaultReporter set_fault_reporter(FaultReporter reporter) { return g_reporter.exchange(reporter); }

std::string fault_description(std::string_view message, const SourceLocation& where) {
  return "panicked at " + std::string(where.file_name()) + ":" + std::to_string(where.line()) +
         ":" + std::to_string(where.column()) + ":\n" + std::string(message);
}

void report_fault(std::string_view message, const SourceLocation& where) {
  g_reporter.load()(fault_description(message, where));
}

void panic(std::string_view message, SourceLocation where) {
  report_fault(message, where);
  throw FaultUnwind();
}

void set_fault_hook(FaultHook hook) { g_hook.store(hook); }

void fault_point(std::string_view point) {
  // A relaxed load is enough because only the pointer itself is read; with no hook installed, a
  // fault point costs a single load.
  if (const FaultHook hook = g_hook.load(std::memory_order_relaxed)) hook(point);
}

void debug_assertion_failed(std::string_view expression, SourceLocation where) {
  panic("debug assertion failed: " + std::string(expression), where);
}

}  // namespace tevra
