#include "support/held_port.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <vector>

namespace tevra::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct HeldPort::Socket {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

HeldPort::HeldPort(bool listening) : socket_(std::make_unique<Socket>()) {
  // Opened and bound by hand: the acceptor's convenience constructor would allow address reuse.
  tcp::acceptor& acceptor = socket_->acceptor;
  acceptor.open(tcp::v4());
  acceptor.bind({asio::ip::address_v4::loopback(), 0});
  if (listening) acceptor.listen(16);
  port_ = acceptor.local_endpoint().port();
}

HeldPort::~HeldPort() = default;

struct FullListener::Sockets {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::vector<tcp::socket> waiting;
};

FullListener::FullListener() : sockets_(std::make_unique<Sockets>()) {
  tcp::acceptor& acceptor = sockets_->acceptor;
  acceptor.open(tcp::v4());
  acceptor.bind({asio::ip::address_v4::loopback(), 0});
  acceptor.listen(0);
  port_ = acceptor.local_endpoint().port();
  // Connections that nobody accepts fill a queue of length 0. Their connects do not wait: one
  // may complete into the queue (where the system answers with cookies), the rest stay pending.
  for (int i = 0; i < 2; ++i) {
    sockets_->waiting.emplace_back(sockets_->io)
        .async_connect(acceptor.local_endpoint(), [](boost::system::error_code) {});
  }
  // Where one completes, it is in the queue before anyone else tries.
  sockets_->io.run_one_for(std::chrono::milliseconds(200));
}

FullListener::~FullListener() = default;

}  // namespace tevra::test
