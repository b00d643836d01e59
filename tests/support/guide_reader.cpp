/*
 * blocks_of walks the lines once, and a marker line leaves a pending name that the next fence or
 * table takes. guide() and block() keep the file and its parsed blocks in statics, so the guide is
 * read and parsed once per test process. commands_of splits each line with shell_words and gathers
 * variable settings into the command that follows them. Problems are reported as non-fatal gtest
 * failures, so callers get empty results and the test carries on.
 */
#include "support/guide_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "support/files.h"

namespace tevra::test {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the '\n' but keeps any '\r', and a last line without a line feed is still kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<Block> blocks_of(const std::string& markdown) {
  // The marker must be the whole line, and its name may contain only lowercase letters, digits and
  // hyphens.
  static const std::regex marker(R"(^<!-- check: ([a-z0-9-]+) -->$)");
  const auto lines = lines_of(markdown);
  std::vector<Block> blocks;
  std::string pending;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i) + 1;
    std::smatch match;
    if (std::regex_match(line, match, marker)) {
      // A marker followed by another marker is recorded as "nothing", at the second marker's line.
      if (!pending.empty()) blocks.push_back({pending, "nothing", "", number});
      pending = match[1];
    } else if (line.starts_with("```")) {
      // "```sh" gives the kind "sh", and the block's line is that of its opening fence; fences
      // with no marker are recorded too, with an empty check.
      Block block{pending, line.substr(3), "", number};
      while (++i < lines.size() && lines[i] != "```") block.text += lines[i] + "\n";
      blocks.push_back(block);
      pending.clear();
    } else if (!pending.empty() && line.starts_with("|")) {
      Block block{pending, "table", "", number};
      for (; i < lines.size() && lines[i].starts_with("|"); ++i) block.text += lines[i] + "\n";
      --i;  // the line after the table is read again
      blocks.push_back(block);
      pending.clear();
    } else if (!pending.empty() && !line.empty()) {
      blocks.push_back({pending, "nothing", "", number});
      pending.clear();
    }
  }
  // A marker on the last line is recorded as "nothing" at the guide's last line.
  if (!pending.empty()) blocks.push_back({pending, "nothing", "", static_cast<int>(lines.size())});
  return blocks;
}

const std::string& guide() {
  static const std::string text = read_file(std::string(SOURCE_DIR) + "/docs/guide.ko.md");
  return text;
}

const Block& block(std::string_view check) {
  static const std::vector<Block> blocks = blocks_of(guide());
  // These are EXPECT and ADD_FAILURE rather than ASSERT, so the test goes on with the empty block.
  EXPECT_NE(std::find(std::begin(k_checks), std::end(k_checks), check), std::end(k_checks))
      << check << " is not in the list of checks";
  for (const auto& b : blocks) {
    if (b.check == check) return b;
  }
  ADD_FAILURE() << "the guide has no block marked " << check;
  static const Block none;
  return none;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so replace_all("aa", "a", "aa") gives "aaaa"
  // instead of looping; an empty from returns the text unchanged.
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string section(const std::string& heading) {
  std::string text;
  bool inside = false, fenced = false;
  for (const auto& line : lines_of(guide())) {
    // Fence lines are dropped and toggle the state, so a '#' line inside code is not taken for a
    // heading.
    if (line.starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    if (line.starts_with("#")) {
      // The next heading of any level ends the section.
      if (inside) break;
      inside = line == heading;
      continue;
    }
    if (inside) text += line + "\n";
  }
  // A heading that exists but has no prose under it also counts as a failure.
  EXPECT_NE(text, "") << "the guide has no section " << heading;
  return text;
}

std::vector<std::vector<std::string>> table_rows(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  const auto lines = lines_of(table);
  // Starting at 2 leaves out the header row and the rule line.
  for (size_t i = 2; i < lines.size(); ++i) {
    std::vector<std::string> cells;
    std::string_view rest = lines[i];
    rest.remove_prefix(1);
    while (!rest.empty()) {
      // Cells split only at " |": "| a | b |" gives "a" and "b", with no empty cell after the
      // closing bar. A '|' without a space before it stays inside the cell.
      const size_t bar = rest.find(" |");
      std::string_view cell = rest.substr(0, bar == std::string_view::npos ? rest.size() : bar + 1);
      while (cell.starts_with(' ')) cell.remove_prefix(1);
      while (cell.ends_with(' ')) cell.remove_suffix(1);
      cells.emplace_back(cell);
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 2);
    }
    rows.push_back(cells);
  }
  return rows;
}

std::string code_of(const std::string& cell) {
  // A lone backtick is shorter than 2 and comes back as it is.
  if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') {
    return cell.substr(1, cell.size() - 2);
  }
  return cell;
}

std::vector<std::string> code_spans(const std::string& text) {
  std::vector<std::string> spans;
  // Empty spans (two backticks together) are not matched.
  static const std::regex span("`([^`]+)`");
  for (std::sregex_iterator it(text.begin(), text.end(), span), end; it != end; ++it) {
    spans.push_back((*it)[1]);
  }
  return spans;
}

std::vector<std::string> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;  // the quote an open quoted part ends with
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // An unclosed quote is reported, and the part read so far is still kept as the last word.
  EXPECT_EQ(quote, 0) << line;
  if (in_word) words.push_back(word);
  return words;
}

std::vector<Command> commands_of(const Block& b) {
  static const std::regex assignment("^([A-Z_]+)=(.*)$");
  std::vector<Command> commands;
  Command next;
  for (const auto& line : lines_of(b.text)) {
    auto words = shell_words(line);
    if (words.empty()) continue;
    // "set NAME=VALUE" with nothing more sets a variable for the next command instead of being a
    // command.
    if (b.kind == "bat" && words[0] == "set" && words.size() == 2) {
      std::smatch match;
      EXPECT_TRUE(std::regex_match(words[1], match, assignment)) << line;
      next.env[match[1]] = match[2];
      continue;
    }
    if (b.kind == "powershell" && words[0].starts_with("$env:")) {
      // Only values that PowerShell takes as they are: nothing expanded inside the quotes.
      static const std::regex powershell_assignment(R"re(^\$env:([A-Z_]+) = "([^"`$]*)"$)re");
      std::smatch match;
      EXPECT_TRUE(std::regex_match(line, match, powershell_assignment)) << line;
      next.env[match[1]] = match[2];
      continue;
    }
    size_t first = 0;
    // Leading NAME=VALUE words are taken as variables for this command.
    for (std::smatch match;
         first < words.size() && std::regex_match(words[first], match, assignment); ++first) {
      next.env[match[1]] = match[2];
    }
    EXPECT_LT(first, words.size()) << line;
    // A line made only of assignments is a failure, and its variables carry over to the next
    // command.
    if (first == words.size()) continue;
    next.program = words[first];
    next.args.assign(words.begin() + static_cast<long>(first) + 1, words.end());
    commands.push_back(std::move(next));
    // Starting over ensures that variables from one command do not carry into the next.
    next = Command();
  }
  return commands;
}

Command only_command(const Block& b) {
  const auto commands = commands_of(b);
  EXPECT_EQ(commands.size(), 1u) << b.text;
  // With no command an empty Command is returned, and with several the first one is.
  return commands.empty() ? Command() : commands[0];
}

}  // namespace tevra::test
