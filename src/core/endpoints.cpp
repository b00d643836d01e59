#include "core/endpoints.h"

namespace tevra {

std::string chart_path(ChartPeriod period) {
  return std::string(endpoints::chart_path_prefix) + std::string(period_word(period));
}

}  // namespace tevra
