/*
 * Table-driven tests of blocks_of, which finds the blocks a Markdown guide marks with "check"
 * comments, and commands_of, which reads a block's text into a program, its arguments and its
 * environment, as the block's shell would. Each case stores its own __LINE__, and SCOPED_TRACE
 * prints it on failure, so the failing row can be found in the table.
 */
#include "support/guide_reader.h"

#include <gtest/gtest.h>

namespace tevra::test {
namespace {

TEST(GuideReader, MarkersAndBlocksAreFoundAsAReaderSeesThem) {
  // The parser itself, on a small guide: what counts as a block and what is left alone.
  struct Case {
    int line;
    std::string markdown;
    std::vector<std::pair<std::string, std::string>> blocks;  // check, kind
  };
  // A marker followed by prose, by nothing, or directly by another marker gives kind "nothing". An
  // unmarked fence gives an empty check and kind. An unmarked table is not reported at all.
  const Case cases[] = {
      {__LINE__, "<!-- check: a -->\n```sh\nx\n```\n", {{"a", "sh"}}},
      {__LINE__, "```\nx\n```\n", {{"", ""}}},
      {__LINE__, "<!-- check: a -->\n| h |\n|---|\n| `x` |\n\ntext\n", {{"a", "table"}}},
      {__LINE__, "| not | marked |\n", {}},
      {__LINE__, "<!-- check: a -->\nprose\n", {{"a", "nothing"}}},
      {__LINE__, "<!-- check: a -->\n<!-- check: b -->\n```\n```\n", {{"a", "nothing"}, {"b", ""}}},
      {__LINE__, "<!-- check: a -->\n", {{"a", "nothing"}}},
      {__LINE__,
       "<!-- check: a -->\n| h |\n|---|\n<!-- check: b -->\n```\n```\n```\n```\n",
       {{"a", "table"}, {"b", ""}, {"", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::pair<std::string, std::string>> found;
    // Collecting (check, kind) pairs lets EXPECT_EQ compare the count, the order and the values in
    // one step.
    for (const auto& b : blocks_of(c.markdown)) found.emplace_back(b.check, b.kind);
    EXPECT_EQ(found, c.blocks);
  }
}

TEST(GuideReader, CommandsAreReadAsEachShellReadsThem) {
  // The command reader itself: variables set on the line or on lines before it, in each shell.
  struct Case {
    int line;
    std::string kind, text;
    std::map<std::string, std::string> env;
    std::string program;
    std::vector<std::string> args;
  };
  // Assignments before the program on an sh line go to env with their quotes removed. Inner quotes
  // of the other kind survive as text. In bat and powershell, the set and $env: lines before the
  // command supply env.
  const Case cases[] = {
      {__LINE__, "sh", "./lumivane --http\n", {}, "./lumivane", {"--http"}},
      {__LINE__,
       "sh",
       "A_B=1 C='x y' ./lumivane --http\n",
       {{"A_B", "1"}, {"C", "x y"}},
       "./lumivane",
       {"--http"}},
      {__LINE__,
       "sh",
       "claude mcp add t --header \"A: B 'c'\" -e X='\"y\"' -- /p --stdio\n",
       {},
       "claude",
       {"mcp", "add", "t", "--header", "A: B 'c'", "-e", "X=\"y\"", "--", "/p", "--stdio"}},
      {__LINE__,
       "bat",
       "set A=1\nset B=x\nlumivane.exe --http\n",
       {{"A", "1"}, {"B", "x"}},
       "lumivane.exe",
       {"--http"}},
      {__LINE__,
       "powershell",
       "$env:A = \"1\"\n$env:B_C = \"my-token\"\n.\\lumivane.exe --http\n",
       {{"A", "1"}, {"B_C", "my-token"}},
       ".\\lumivane.exe",
       {"--http"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Every case expects exactly one command, so the set and $env: lines must not count as
    // commands of their own.
    const auto commands = commands_of({"", c.kind, c.text, 1});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].env, c.env);
    EXPECT_EQ(commands[0].program, c.program);
    EXPECT_EQ(commands[0].args, c.args);
  }
}

}  // namespace
}  // namespace tevra::test
