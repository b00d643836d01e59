/*
 * The constructor loads the library at once and keeps any failure in error_; get() then skips
 * every lookup, and result() reports it.
 */
#include "platform/platform.h"

namespace tevra::platform {

FunctionLoader::FunctionLoader(const char* library_name) : library_name_(library_name) {
  auto library = load_library(library_name);
  if (library) {
    library_ = *library;
  } else {
    error_ = std::move(library).error();
  }
}

Result<void, std::string> FunctionLoader::result() const {
  if (error_.empty()) return {};
  return unexpected(error_);
}

}  // namespace tevra::platform
