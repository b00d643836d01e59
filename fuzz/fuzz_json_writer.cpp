// Differential: the project's JSON writer against the JSON library's own serialiser, on the same
// value. The value is either parsed from the input or built from it directly, so that it can also
// hold what no parse yields (broken UTF-8 in strings and names, non-finite floats).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/json_io.h"

namespace {

using tevra::Json;

constexpr int k_max_depth = 12;

Json built_value(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, depth < k_max_depth ? 8 : 6)) {
    case 0:
      return nullptr;
    case 1:
      return in.ConsumeBool();
    case 2:
      return in.ConsumeIntegral<int64_t>();
    case 3:
      return in.ConsumeIntegral<uint64_t>();
    case 4: {
      // Any bit pattern: NaNs, infinities, subnormals, negative zero.
      const auto bits = in.ConsumeIntegral<uint64_t>();
      double number;
      std::memcpy(&number, &bits, sizeof number);
      return number;
    }
    case 5:
      return in.ConsumeFloatingPoint<double>();
    case 6:
      return in.ConsumeRandomLengthString(64);
    case 7: {
      Json array = Json::array();
      for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
        array.push_back(built_value(in, depth + 1));
      }
      return array;
    }
    default: {
      Json object = Json::object();
      for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
        auto name = in.ConsumeRandomLengthString(16);
        object[std::move(name)] = built_value(in, depth + 1);
      }
      return object;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Json value;
  if (data[0] & 1) {
    auto parsed =
        tevra::parse_json(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (!parsed) return 0;
    value = std::move(*parsed);
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    value = built_value(in, 0);
  }
  const std::string ours = tevra::to_compact(value);
  const std::string theirs = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (ours != theirs) {
    std::fprintf(stderr, "JSON writer differs from the library:\n ours:   %s\n theirs: %s\n",
                 ours.c_str(), theirs.c_str());
    std::abort();
  }
  return 0;
}
