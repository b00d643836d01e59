/*
 * Builds one warning line for each refused service address and sends each line to the log and,
 * when asked, to standard error.
 */
#include "cli/address_warning.h"

#include "cli/log.h"
#include "cli/update_check.h"
#include "core/broker_client.h"
#include "platform/platform.h"

namespace tevra::cli {

std::vector<std::string> address_warnings(const EnvLookup& env) {
  std::vector<std::string> lines;
  // Both addresses are checked in this order, the API base first, so its warning line comes before
  // the manifest's.
  for (const ServiceAddress& address : {api_base_url(env), manifest_url(env)}) {
    if (address.refusal) lines.push_back("[경고] " + *address.refusal);
  }
  return lines;
}

void warn_about_refused_addresses(bool on_console) {
  for (const std::string& line : address_warnings()) {
    append_log(line);
    if (on_console) platform::write_err(line + "\n");
  }
}

}  // namespace tevra::cli
