// lumivane with a fault at the fault point that TEVRA_TEST_FAULT_AT names: the first time the
// running program reaches it, it panics there, as a broken invariant would.
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "cli/run_main.h"

namespace {

std::string g_point;
std::atomic<bool> g_fired{false};

void fault_at(std::string_view point) {
  if (point == g_point && !g_fired.exchange(true)) tevra::panic("test fault at " + g_point);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* point = std::getenv("TEVRA_TEST_FAULT_AT")) g_point = point;
  tevra::set_fault_hook(&fault_at);
  const std::vector<std::string_view> args(argv, argv + argc);
  return tevra::cli::run_main(args);
}
