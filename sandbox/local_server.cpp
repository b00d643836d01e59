/*
 * Serves plain HTTP. start binds through the Engine and then sets its open callback, which wraps
 * each accepted socket in a session and starts reading. The constructor starts accepting and the
 * worker threads; the destructor stops the io_context and joins the threads.
 */
#include "sandbox/local_server.h"

#include <boost/beast/core/tcp_stream.hpp>

#include "sandbox/local_session.h"

namespace sandbox {

LocalServer::LocalServer(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {
  engine_->run();
}

LocalServer::~LocalServer() {
  engine_->io.stop();
  for (auto& thread : engine_->threads) thread.join();
}

uint16_t LocalServer::port() const { return engine_->acceptor.local_endpoint().port(); }

void LocalServer::wait() {
  for (auto& thread : engine_->threads) thread.join();
  // Cleared so that the destructor does not join the same threads again, since joining a thread
  // that is no longer joinable throws.
  engine_->threads.clear();
}

tevra::Result<std::unique_ptr<LocalServer>, std::string> LocalServer::start(Handler handler,
                                                                            uint16_t port) {
  auto engine = std::make_unique<Engine>(std::move(handler));
  if (auto listening = engine->listen(port); !listening) {
    return tevra::unexpected(std::move(listening).error());
  }
  // Sessions keep only this reference to the Engine's handler, which stays valid because sessions
  // die with the io_context before the handler is destroyed.
  engine->open = [&handler = engine->handler](tcp::socket socket, uint64_t connection) {
    std::make_shared<Session<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), handler,
                                                 connection)
        ->read_request();
  };
  return std::unique_ptr<LocalServer>(new LocalServer(std::move(engine)));
}

}  // namespace sandbox
