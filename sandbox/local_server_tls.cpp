// The local server over TLS, built where OpenSSL is (the sandbox brokerage).
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "sandbox/local_server.h"
#include "sandbox/local_session.h"

namespace sandbox {

tevra::Result<std::unique_ptr<LocalServer>, std::string> LocalServer::start_tls(
    Handler handler, uint16_t port, const std::string& cert_file, const std::string& key_file) {
  namespace ssl = asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  boost::system::error_code ec;
  // The key is loaded only if the certificate loaded. Either error is returned as the system's
  // message before any port is bound.
  context->use_certificate_chain_file(cert_file, ec);
  if (!ec) context->use_private_key_file(key_file, ssl::context::pem, ec);
  if (ec) return tevra::unexpected(ec.message());

  auto engine = std::make_unique<Engine>(std::move(handler));
  if (auto listening = engine->listen(port); !listening) {
    return tevra::unexpected(std::move(listening).error());
  }
  using TlsSession = Session<beast::ssl_stream<beast::tcp_stream>>;
  // The context is held by shared pointer in the callback, so it lives as long as the server; each
  // session's ssl_stream works against it.
  engine->open = [&handler = engine->handler, context](tcp::socket socket, uint64_t connection) {
    auto session = std::make_shared<TlsSession>(
        beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *context),
        handler, connection);
    // The handshake comes before any reading. The captured pointer keeps the session alive until
    // the handshake ends, and a failed handshake closes the socket without reading a request.
    session->stream().async_handshake(ssl::stream_base::server, [session](beast::error_code error) {
      if (error) return session->close();
      session->read_request();
    });
  };
  return std::unique_ptr<LocalServer>(new LocalServer(std::move(engine)));
}

}  // namespace sandbox
