/*
 * TempDir tries random names under the system's temporary folder until one can be created, and
 * keeps its path with forward slashes. read_file and write_file take UTF-8 paths and move bytes
 * unchanged.
 */
#include "support/files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace tevra::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  for (;;) {
    const fs::path candidate =
        fs::temp_directory_path() / ("lumivane-test-" + std::to_string(random()));
    // If the name already exists, create_directory returns false and another number is tried.
    if (fs::create_directory(candidate)) {
      path_ = candidate.generic_string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The owner regains full rights on the folder, so one a test made read-only can still be
  // removed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  // Missing parent folders are created first.
  fs::create_directories(fs::u8path(path).parent_path());
  std::ofstream(fs::u8path(path), std::ios::binary) << bytes;
}

}  // namespace tevra::test
