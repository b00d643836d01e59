#include "mcp/http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fault.h"
#include "mcp/http_connection.h"
#include "platform/platform.h"

namespace tevra::mcp {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// After running out of descriptors or memory, accepting pauses this long instead of spinning.
constexpr auto k_accept_pause = std::chrono::milliseconds(100);

bool out_of_resources(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == std::errc::too_many_files_open_in_system;
}

}  // namespace

// Members are destroyed bottom up: the workers first (dropping queued calls), then the I/O
// objects with every connection, and the shared context last, since connections use it to the
// end.
struct LoopbackServer::Impl {
  explicit Impl(std::shared_ptr<const ServerState> state) : context(std::move(state)) {}

  void accept() {
    acceptor.async_accept(asio::make_strand(io),
                          [this](boost::system::error_code ec, tcp::socket socket) {
                            if (ec == asio::error::operation_aborted) return;
                            if (!ec) {
                              admit(std::move(socket));
                            } else if (out_of_resources(ec)) {
                              pause.expires_after(k_accept_pause);
                              return pause.async_wait([this](boost::system::error_code waited) {
                                if (!waited) accept();
                              });
                            }
                            accept();
                          });
  }

  void admit(tcp::socket socket) {
    // Closed unread: the limit holds however many clients try.
    if (context.open.load() >= max_connections) return;
    ++context.open;
    boost::system::error_code ignored;
    // Answers leave in one write; nothing waits for more to send.
    socket.set_option(tcp::no_delay(true), ignored);
    serve_connection(std::move(socket), context);
  }

  ConnectionContext context;
  asio::io_context io{static_cast<int>(io_threads)};
  tcp::acceptor acceptor{io};
  asio::steady_timer pause{io};
  std::unique_ptr<WorkerPool> workers;
};

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() = default;

Result<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::listen(
    std::shared_ptr<const ServerState> state, uint16_t port) {
  auto impl = std::make_unique<Impl>(std::move(state));
  tcp::acceptor& acceptor = impl->acceptor;
  boost::system::error_code ec;
  // Opened and bound by hand: the acceptor's convenience constructor would allow address reuse.
  acceptor.open(tcp::v4(), ec);
  if (!ec) {
    platform::make_listener_exclusive(static_cast<std::uintptr_t>(acceptor.native_handle()));
    acceptor.bind({asio::ip::address_v4::loopback(), port}, ec);
  }
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return unexpected(platform::io_error_text(std::error_code(ec.value(), std::system_category())));

  // Each connection holds a socket, and a few descriptors more serve the process itself.
  platform::allow_open_files(max_connections + 64);
  impl->workers = std::make_unique<WorkerPool>(tool_workers, queued_tool_calls);
  impl->context.workers = impl->workers.get();
  impl->accept();
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

uint16_t LoopbackServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void LoopbackServer::run() {
  // A fault that escapes a handler unwinds out of run(); the connection it belonged to is gone
  // with the stack, and the thread goes back to serving the others.
  auto serve = [this] {
    while (!run_guarded([this] { impl_->io.run(); })) {
    }
  };
  std::vector<std::thread> others;
  for (size_t i = 1; i < io_threads; ++i) others.emplace_back(serve);
  serve();
  for (auto& thread : others) thread.join();
}

void LoopbackServer::stop() { impl_->io.stop(); }

}  // namespace tevra::mcp
