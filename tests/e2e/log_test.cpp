// cli.log's rotation past 10 MiB, with one process and with several appending at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "e2e/session.h"

namespace tevra::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t k_limit = 10 * 1024 * 1024;
const std::string k_start = "=== stdio 모드 시작 ===\n";
const std::string k_end = stdio_log_end;
const std::string k_parse_error =
    "stdio parse err: parse error at line 1, column 2: syntax error while parsing object key - "
    "unexpected end of input; expected string literal\n";

// A log of exactly `size` bytes, in lines.
std::string filler(size_t size) {
  std::string text;
  while (text.size() + 100 <= size) text += std::string(99, 'x') + "\n";
  text += std::string(size - text.size() - 1, 'y') + "\n";
  return text;
}

size_t count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

class Log : public ::testing::Test {
 protected:
  void SetUp() override { clear_stored_keys(); }
};

TEST_F(Log, ALineThatWouldPassTenMebibytesStartsANewFile) {
  struct Case {
    int line;
    size_t before;  // bytes in cli.log before the run
    bool rotates;
  };
  const Case cases[] = {
      {__LINE__, k_limit - k_start.size(), false},  // the first line fills it exactly
      {__LINE__, k_limit - k_start.size() + 1, true},
      {__LINE__, k_limit + 5000, true},  // already over, from an earlier version
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    const std::string dir = state_dir(home.path());
    const std::string old = filler(c.before);
    write_file(dir + "/cli.log", old);
    write_file(dir + "/cli.log.1", "an older rotation\n");
    const ProcessResult result = run_lumivane({"--stdio"}, isolated_env(home.path()), "{\n");
    EXPECT_EQ(result.exit_code, 0);
    const std::string session = k_start + k_parse_error + k_end;
    if (c.rotates) {
      EXPECT_TRUE(read_file(dir + "/cli.log.1") == old);
      EXPECT_EQ(read_file(dir + "/cli.log"), session);
    } else {
      // Filled to the limit by the first line, then rotated by the second.
      EXPECT_TRUE(read_file(dir + "/cli.log.1") == old + k_start);
      EXPECT_EQ(read_file(dir + "/cli.log"), k_parse_error + k_end);
    }
    EXPECT_FALSE(fs::exists(dir + "/cli.log.2"));
  }
}

// Several processes cross the limit together: the full file is moved once, and no line is lost.
TEST_F(Log, ProcessesAppendingAtOnceRotateOnceAndLoseNothing) {
  TempDir home;
  const std::string dir = state_dir(home.path());
  const std::string old = filler(k_limit - 2000);
  write_file(dir + "/cli.log", old);
  constexpr int k_processes = 6, k_lines = 200;
  std::string input;
  for (int i = 0; i < k_lines; ++i) input += "{\n";
  std::vector<std::unique_ptr<Child>> children;
  ProcessOptions options;
  options.args = {"--stdio"};
  options.env = isolated_env(home.path());
  for (int i = 0; i < k_processes; ++i) {
    children.push_back(std::make_unique<Child>(LUMIVANE_EXE, options));
  }
  for (auto& child : children) {
    child->write(input);
    child->close_input();
  }
  for (auto& child : children) EXPECT_EQ(child->wait(), 0);

  const std::string previous = read_file(dir + "/cli.log.1");
  const std::string current = read_file(dir + "/cli.log");
  EXPECT_TRUE(previous.starts_with(old));
  EXPECT_LE(current.size(), k_limit);
  const std::string appended = previous.substr(old.size()) + current;
  EXPECT_EQ(count(appended, k_start), size_t{k_processes});
  EXPECT_EQ(count(appended, k_parse_error), size_t{k_processes * k_lines});
  EXPECT_EQ(count(appended, k_end), size_t{k_processes});
  EXPECT_EQ(appended.size(),
            k_processes * (k_start.size() + k_lines * k_parse_error.size() + k_end.size()));
}

}  // namespace
}  // namespace tevra::test
