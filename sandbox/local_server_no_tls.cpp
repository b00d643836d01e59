// Builds without OpenSSL (the Windows sandbox) serve plain HTTP only: lumivane takes an http://
// address on 127.0.0.1, which is all a try-out needs.

#include "sandbox/local_server.h"

namespace sandbox {

tevra::Result<std::unique_ptr<LocalServer>, std::string> LocalServer::start_tls(
    Handler /*handler*/, uint16_t /*port*/, const std::string& /*cert_file*/,
    const std::string& /*key_file*/) {
  return tevra::unexpected(
      std::string("this build serves plain HTTP only (no --tls-cert, --tls-key)"));
}

}  // namespace sandbox
