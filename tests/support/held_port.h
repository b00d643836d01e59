// Ports on 127.0.0.1 that a test owns, for servers that must be refused or never answer.
#pragma once

#include <memory>
#include <string>

namespace tevra::test {

// A port that the test holds bound without listening, for as long as the object lives:
// connections to it are refused, and no server can bind it (one that tries falls back to a port
// of the system's choice).
class HeldPort {
 public:
  HeldPort() : HeldPort(false) {}
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 protected:
  explicit HeldPort(bool listening);

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
  int port_ = 0;
};

// A server that accepts connections into its backlog and never reads or answers them.
class SilentListener : public HeldPort {
 public:
  SilentListener() : HeldPort(true) {}
};

// A listening port whose queue of waiting connections the test has filled: a new connection is
// never completed (the system drops its attempts), so a client runs into its connect limit.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  struct Sockets;
  std::unique_ptr<Sockets> sockets_;
  int port_ = 0;
};

}  // namespace tevra::test
