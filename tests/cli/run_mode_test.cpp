#include "cli/run_mode.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/update_check.h"

namespace tevra::cli {
namespace {

TEST(RunMode, SwitchesByPrecedenceWholeAndCaseSensitive) {
  struct Case {
    int line;
    std::vector<std::string_view> args;
    RunMode mode;
  };
  const Case cases[] = {
      {__LINE__, {"lumivane"}, RunMode::Setup},
      {__LINE__, {"lumivane", "--http", "--stdio"}, RunMode::Stdio},
      {__LINE__, {"lumivane", "--update", "--http"}, RunMode::Http},
      {__LINE__, {"lumivane", "x", "--update"}, RunMode::Update},
      {__LINE__, {"lumivane", "--HTTP"}, RunMode::Setup},
      {__LINE__, {"lumivane", "--stdio=1"}, RunMode::Setup},
      {__LINE__, {"--stdio"}, RunMode::Stdio},  // the program's own path counts too
      {__LINE__, {"lumivane", "--help"}, RunMode::Help},
      {__LINE__, {"lumivane", "--version", "--help"}, RunMode::Help},
      {__LINE__, {"lumivane", "--version"}, RunMode::Version},
      {__LINE__, {"lumivane", "--version", "--stdio"}, RunMode::Stdio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(choose_run_mode(c.args), c.mode);
  }
}

TEST(UpdateCheck, VersionComparison) {
  struct Case {
    int line;
    std::string_view candidate, current;
    bool newer;
  };
  const Case cases[] = {
      {__LINE__, "0.4.1", "0.4.0", true},
      {__LINE__, "0.4", "0.4.0", false},
      {__LINE__, "v0.5.0", "0.4.0", true},
      {__LINE__, "vv0.5", "0.4.0", true},
      {__LINE__, "V1.0.0", "0.4.0", false},
      {__LINE__, "1.0.0-beta", "0.4.0", true},
      {__LINE__, "abc", "0.4.0", false},
      {__LINE__, "0.10.0", "0.9.9", true},
      {__LINE__, "0.3.9", "0.4.0", false},
      {__LINE__, " 0.4.1 ", "0.4.0", true},
      {__LINE__, "0.+5", "0.4", true},
      {__LINE__, "0.-5", "0.4", false},
      {__LINE__, "0.4.0.1", "0.4.0", true},
      {__LINE__, "99999999999999999999", "1", false},
      {__LINE__, "18446744073709551615", "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer);
  }
}

TEST(UpdateCheck, ManifestAddressFollowsTheServiceRule) {
  const auto url = [](std::optional<std::string> value) {
    return manifest_url([value](const char*) { return value; });
  };
  EXPECT_TRUE(url(std::nullopt).ends_with("/lumivane/cli-latest.json"));
  EXPECT_EQ(url("http://127.0.0.1:9/m.json"), "http://127.0.0.1:9/m.json");
  EXPECT_EQ(url("http://evil.test/m.json"), url(std::nullopt));
}

}  // namespace
}  // namespace tevra::cli
