#include "support/held_port.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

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

}  // namespace tevra::test
