#include "mcp/http/server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fault.h"
#include "mcp/http/connection.h"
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

// One I/O context per I/O thread; each connection lives on one of them, so that a connection's
// handlers never run at the same time and need no strand.
std::vector<std::unique_ptr<asio::io_context>> io_contexts() {
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  for (size_t i = 0; i < io_threads; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
  return contexts;
}

}  // namespace

// Members are destroyed bottom up: the workers first (dropping queued calls), then the I/O
// objects with every connection, and the shared context last, since connections use it to the
// end.
struct LoopbackServer::Impl {
  using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

  Impl(std::shared_ptr<const ServerState> state, TimeLimits times)
      : context(std::move(state), times) {
    // Contexts without a connection yet keep running.
    for (auto& io : ios) guards.push_back(asio::make_work_guard(*io));
  }

  void accept() {
    // New connections go to the contexts in turn.
    asio::io_context& io = *ios[accepted++ % ios.size()];
    acceptor.async_accept(io, [this](boost::system::error_code ec, ConnectionSocket socket) {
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

  void admit(ConnectionSocket socket) {
    // Closed unread when every slot belongs to a client that has shown the token: the limit
    // holds however many clients try. Otherwise a slot is free, or made free by evicting the
    // oldest connection that has not (its socket closes on its own thread, a moment later,
    // within the descriptors kept beyond the limit).
    const auto slot = context.slots.claim();
    if (!slot) return;
    boost::system::error_code ignored;
    // Answers leave in one write; nothing waits for more to send.
    socket.set_option(tcp::no_delay(true), ignored);
    // What the system buffers of an unread answer is bounded like what the server holds.
    socket.set_option(asio::socket_base::send_buffer_size(static_cast<int>(socket_send_bytes)),
                      ignored);
    serve_connection(std::move(socket), context, *slot);
  }

  ConnectionContext context;
  std::vector<std::unique_ptr<asio::io_context>> ios = io_contexts();
  tcp::acceptor acceptor{*ios.front()};
  asio::steady_timer pause{*ios.front()};
  std::vector<WorkGuard> guards;
  size_t accepted = 0;
  std::unique_ptr<WorkerPool> workers;
};

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() = default;

Result<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::listen(
    std::shared_ptr<const ServerState> state, uint16_t port, TimeLimits times) {
  auto impl = std::make_unique<Impl>(std::move(state), times);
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
  auto serve = [](asio::io_context& io) {
    while (!run_guarded([&io] { io.run(); })) {
    }
  };
  std::vector<std::thread> others;
  for (size_t i = 1; i < impl_->ios.size(); ++i) {
    others.emplace_back(serve, std::ref(*impl_->ios[i]));
  }
  serve(*impl_->ios.front());
  for (auto& thread : others) thread.join();
}

void LoopbackServer::stop() {
  for (auto& io : impl_->ios) io->stop();
}

}  // namespace tevra::mcp
