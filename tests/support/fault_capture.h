// Fault reports captured in a test, for the checks of panics and debug assertions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"

namespace tevra {

// Takes the fault reports made while it lives (on any thread, one at a time), and puts the
// reporter it replaced back at its end.
class FaultCapture {
 public:
  FaultCapture() : replaced_(set_fault_reporter(&record)) { reports_of_test().clear(); }
  ~FaultCapture() { set_fault_reporter(replaced_); }
  FaultCapture(const FaultCapture&) = delete;
  FaultCapture& operator=(const FaultCapture&) = delete;

  const std::vector<std::string>& reports() const { return reports_of_test(); }

 private:
  static std::vector<std::string>& reports_of_test() {
    static std::vector<std::string> reports;
    return reports;
  }
  static void record(std::string_view description) { reports_of_test().emplace_back(description); }

  FaultReporter replaced_;
};

// True when `report` is a failed debug assertion of `expression`, made in the file named
// `file_name` (without its folder).
inline bool is_failed_assertion(std::string_view report, std::string_view file_name,
                                std::string_view expression) {
  const std::string ending = ":\ndebug assertion failed: " + std::string(expression);
  return report.starts_with("panicked at ") && report.ends_with(ending) &&
         (report.find("/" + std::string(file_name) + ":") != std::string_view::npos ||
          report.find("\\" + std::string(file_name) + ":") != std::string_view::npos);
}

}  // namespace tevra
