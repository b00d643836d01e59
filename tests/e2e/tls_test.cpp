/*
 * Checks that the broker client verifies the server's certificate. A sandbox serves TLS with a
 * self-signed certificate made by the openssl command. A client with default options is refused
 * with a transport error, and a client given that certificate as trusted reads the balance.
 * SelfSigned owns the temporary folder that holds both files.
 */
#include <gtest/gtest.h>

#include "core/broker_client.h"
#include "e2e/sandbox.h"
#include "support/broker.h"

namespace tevra::test {
namespace {

// A self-signed certificate for 127.0.0.1, made by the openssl command.
struct SelfSigned {
  // Declared before cert and key, so it is constructed first and its path exists when they are
  // initialised.
  TempDir dir;
  std::string cert = dir.path() + "/cert.pem";
  std::string key = dir.path() + "/key.pem";
  SelfSigned() {
    ProcessOptions options;
    // An unencrypted P-256 key valid for two days, with the address in subjectAltName as well as
    // in CN, since IP hosts are matched against subjectAltName.
    options.args = {"req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:prime256v1",
                    "-nodes",
                    "-keyout",
                    key,
                    "-out",
                    cert,
                    "-days",
                    "2",
                    "-subj",
                    "/CN=127.0.0.1",
                    "-addext",
                    "subjectAltName=IP:127.0.0.1"};
    const ProcessResult result = run_process("openssl", options);
    // EXPECT because a constructor cannot return early; openssl's stderr is shown on failure.
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
};

TEST(Tls, CertificatesAreVerified) {
  SelfSigned certificate;
  Sandbox sandbox({"--tls-cert", certificate.cert, "--tls-key", certificate.key});
  ASSERT_TRUE(sandbox.url().starts_with("https://127.0.0.1:")) << sandbox.url();

  BrokerClient untrusting =
      broker_client(sandbox.url(), std::make_unique<HttpClient>(), {"k", "s"});
  const auto refused = untrusting.stock_balance("1");
  ASSERT_FALSE(refused);
  // The same request with the certificate trusted succeeds below, so the refusal is the
  // certificate's.
  EXPECT_EQ(refused.error().kind(), ErrorKind::Transport) << refused.error().display();

  BrokerClient trusting = broker_client(
      sandbox.url(), std::make_unique<HttpClient>(HttpClientOptions{certificate.cert}), {"k", "s"});
  // The full account number here, since the sandbox answers and echoes it back as AccNo.
  const auto accepted = trusting.stock_balance("12345678-01");
  ASSERT_TRUE(accepted) << accepted.error().display();
  EXPECT_EQ((*accepted)["AccNo"], "12345678-01");
}

}  // namespace
}  // namespace tevra::test
