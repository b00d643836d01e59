// A host configuration file's text through the registration and the uninstall merges, as the
// file code runs them: read as a document (or left untouched), merged, written as text. The
// written text must read back as an object that keeps every member of the input except the
// "tevra" entry's "args" and "command" (the uninstall: the entry), and merging again must change
// nothing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/host_config_merge.h"

namespace {

using namespace tevra;
using namespace tevra::cli;

constexpr std::string_view k_executable = R"(C:\Users\김철수\Lumivane\lumivane.exe)";

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& written) {
  std::fprintf(stderr, "%s\n input:   %.*s\n written: %s\n", what, static_cast<int>(input.size()),
               input.data(), written.c_str());
  std::abort();
}

// `after` holds exactly the members of `before` other than `except`, with equal values.
bool same_members_except(const Json& before, const Json& after, std::string_view except) {
  size_t kept = 0;
  for (const auto& [name, value] : before.items()) {
    if (name == except) continue;
    const auto it = after.find(name);
    if (it == after.end() || *it != value) return false;
    ++kept;
  }
  return after.size() == kept + (after.contains(except) ? 1 : 0);
}

Json read_back(std::string_view input, const std::string& written) {
  auto document = host_config_document(written);
  if (!document) fail("the written file cannot be read back", input, written);
  return std::move(*document);
}

void check_registration(std::string_view input, const Json& before) {
  const std::string written = host_config_text(with_registration(before, k_executable));
  const Json after = read_back(input, written);
  if (!same_members_except(before, after, "mcpServers")) {
    fail("registration changed a member beside mcpServers", input, written);
  }
  const Json& servers = after.at("mcpServers");
  if (!servers.is_object() || !servers.contains("tevra") || !servers.at("tevra").is_object()) {
    fail("registration wrote no entry", input, written);
  }
  const auto old = before.find("mcpServers");
  const Json old_servers = old != before.end() && old->is_object() ? *old : Json::object();
  if (!same_members_except(old_servers, servers, "tevra")) {
    fail("registration changed another server", input, written);
  }
  // The entry gets its two members; whatever else an old entry object held stays.
  const Json& entry = servers.at("tevra");
  if (entry.value("args", Json()) != Json::array({"--stdio"}) ||
      entry.value("command", Json()) != k_executable) {
    fail("registration wrote no proper entry", input, written);
  }
  const auto old_entry = old_servers.find("tevra");
  const Json kept =
      old_entry != old_servers.end() && old_entry->is_object() ? *old_entry : Json::object();
  for (const auto& [name, value] : kept.items()) {
    if (name != "args" && name != "command" && entry.value(name, Json()) != value) {
      fail("registration changed a member of the entry", input, written);
    }
  }
  const size_t owned = (kept.contains("args") ? 0 : 1) + (kept.contains("command") ? 0 : 1);
  if (entry.size() != kept.size() + owned) {
    fail("registration added a member to the entry", input, written);
  }
  if (host_config_text(with_registration(after, k_executable)) != written) {
    fail("registering twice changed the file", input, written);
  }
}

void check_uninstall(std::string_view input, const Json& before) {
  const auto removed = without_registration(before);
  const auto servers = before.find("mcpServers");
  const bool registered =
      servers != before.end() && servers->is_object() && servers->contains("tevra");
  if (!removed) {
    if (registered) fail("the uninstall left a registered file as it was", input, "");
    return;
  }
  if (!registered) fail("the uninstall rewrote a file without an entry", input, "");
  const std::string written = host_config_text(*removed);
  const Json after = read_back(input, written);
  if (!same_members_except(before, after, "mcpServers") || !after.contains("mcpServers") ||
      !same_members_except(*servers, after.at("mcpServers"), "tevra") ||
      after.at("mcpServers").contains("tevra")) {
    fail("the uninstall changed more than the entry", input, written);
  }
  if (without_registration(after)) fail("the entry is still there", input, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto document = host_config_document(text);
  if (!document) return 0;  // the file is left untouched
  if (!document->is_object()) fail("a document that is no object was accepted", text, "");
  check_registration(text, *document);
  check_uninstall(text, *document);
  return 0;
}
