#include "mcp/http_connection.h"

#include <array>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <optional>

#include "core/fault.h"
#include "mcp/http_request.h"
#include "mcp/http_router.h"
#include "mcp/http_transport.h"
#include "mcp/read_buffer.h"

namespace tevra::mcp {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using Timer =
    asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, ConnectionSocket::executor_type>;

// A read asks for at least this much room; the connection's own share usually holds more.
constexpr size_t k_min_read = 512;
// The buffer never holds more than a whole head and one read.
constexpr size_t k_buffer_limit = max_head_bytes + k_min_read;
// After a refusal that closes the connection, what the client is still sending is read and
// dropped for at most this long and this much, so that a client that writes its whole request
// before reading sees the answer rather than a reset connection.
constexpr auto k_drain_time = std::chrono::seconds(2);
constexpr size_t k_drain_bytes = 64 * 1024 * 1024;

constexpr std::string_view k_continue = "HTTP/1.1 100 Continue\r\n\r\n";

HttpReply bare_reply(int status) { return {status, "", "", std::nullopt}; }

void append_field(std::string& head, std::string_view name, std::string_view value) {
  head.append(name).append(": ").append(value).append("\r\n");
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ConnectionSocket socket, ConnectionContext& context)
      : context_(context),
        socket_(std::move(socket)),
        watchdog_(socket_.get_executor()),
        room_timer_(socket_.get_executor()),
        buffer_(context.read_budget, own_read_bytes) {}
  ~Connection() { --context_.open; }

  void start() { begin_request(true); }

 private:
  enum class Phase { Head, Body };

  // Each request gets a fresh parser; bytes of the next one may already be buffered.
  void begin_request(bool first) {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(max_head_bytes));
    parser_->body_limit(max_body_bytes);
    phase_ = Phase::Head;
    head_bytes_ = 0;
    answer_.reset();
    allow_.clear();
    session_id_.clear();
    buffer_.trim();
    waiting_first_byte_ = !first && buffer_.size() == 0;
    set_deadline(Clock::now() + (waiting_first_byte_ ? context_.times.idle : context_.times.head));
    advance();
  }

  // Every wait of the connection ends by deadline_. One timer watches it: a later deadline
  // needs no new wait (the timer, woken early, waits again), so most requests touch no timer.
  void set_deadline(Clock::time_point deadline) {
    deadline_ = deadline;
    if (watching_ && watched_ <= deadline) return;
    watch(deadline);
  }

  void watch(Clock::time_point when) {
    watching_ = true;
    watched_ = when;
    watchdog_.expires_at(when);
    // Holds no owner: the connection may end while the timer waits.
    watchdog_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      if (ec) return;  // cancelled: a nearer deadline took over, or the connection ended
      const auto self = weak.lock();
      if (!self) return;
      if (Clock::now() < self->deadline_) return self->watch(self->deadline_);
      // Out of time: every pending operation ends, and with them the connection.
      self->watching_ = false;
      boost::system::error_code ignored;
      self->socket_.close(ignored);
      self->room_timer_.cancel();
    });
  }

  // Feeds what is buffered to the parser and acts on where it got to.
  void advance() {
    while (buffer_.size() > 0) {
      beast::error_code ec;
      const std::string_view data = buffer_.data();
      const size_t used = parser_->put(asio::buffer(data.data(), data.size()), ec);
      buffer_.consume(used);
      if (phase_ == Phase::Head) head_bytes_ += used;
      if (ec == http::error::need_more) break;
      if (ec) return refuse(ec);
      if (phase_ == Phase::Head && parser_->is_header_done()) return on_head();
      if (parser_->is_done()) return on_complete();
      if (used == 0) break;
    }
    if (phase_ == Phase::Head && head_bytes_ + buffer_.size() > max_head_bytes) {
      return refuse(http::error::header_limit);
    }
    read_more();
  }

  void read_more() {
    // Granted bytes reach the buffer on the connection's thread, or go back to the budget when
    // the connection has ended meanwhile.
    auto granted = [weak = weak_from_this(), executor = socket_.get_executor(),
                    &budget = context_.read_budget](size_t bytes) {
      asio::post(executor, [weak, &budget, bytes] {
        const auto self = weak.lock();
        if (!self) return budget.give_back(bytes);
        self->buffer_.add_granted(bytes);
        self->room_timer_.cancel();
      });
    };
    switch (buffer_.make_room(k_min_read, k_buffer_limit, std::move(granted))) {
      case ReadBuffer::Room::AtLimit:
        return refuse(phase_ == Phase::Head ? http::error::header_limit : http::error::bad_chunk);
      case ReadBuffer::Room::Waiting:
        // Woken once the budget has granted the bytes (the timer is cancelled), or given up at
        // the deadline.
        room_timer_.expires_at(deadline_);
        return room_timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
          if (ec == asio::error::operation_aborted && self->socket_.is_open()) self->read_more();
        });
      case ReadBuffer::Room::Ready:
        break;
    }
    read_into_room(&Connection::on_read);
  }

  // Reads what the room holds; `next` gets the count. An error (the watchdog closed the
  // socket, the client ended or reset the connection) ends the connection.
  void read_into_room(void (Connection::*next)(size_t)) {
    const auto room = buffer_.room();
    socket_.async_read_some(
        asio::buffer(room.data(), room.size()),
        [self = shared_from_this(), next](boost::system::error_code ec, size_t count) {
          if (!ec) (self.get()->*next)(count);
        });
  }

  void on_read(size_t count) {
    buffer_.commit(count);
    if (waiting_first_byte_) {
      waiting_first_byte_ = false;
      set_deadline(Clock::now() + context_.times.head);
    }
    advance();
  }

  // The head is in: decide what the answer depends on, then take the body (kept only when the
  // answer needs it).
  void on_head() {
    if (head_bytes_ > max_head_bytes) return refuse(http::error::header_limit);
    phase_ = Phase::Body;
    if (!run_guarded([this] { decide(); })) return send(bare_reply(500), true);
    if (answer_) parser_->discard_body();
    if (parser_->is_done()) return on_complete();
    set_deadline(Clock::now() + context_.times.body);
    parser_->eager(true);
    if (!parser_->expects_continue()) return advance();
    // Written within the body's time.
    asio::async_write(socket_, asio::buffer(k_continue.data(), k_continue.size()),
                      [self = shared_from_this()](boost::system::error_code ec, size_t) {
                        if (!ec) self->advance();
                      });
  }

  void decide() {
    const HeaderLookup headers = [this](std::string_view name) { return parser_->field(name); };
    const ServerState& state = *context_.state;
    Routed routed = route_request(parser_->method(), parser_->target());
    switch (routed.route) {
      case Route::McpPost: {
        auto admission = admit_mcp_post(state.config, headers);
        session_id_ = std::move(admission.session_id);
        answer_ = std::move(admission.refusal);
        break;
      }
      case Route::McpGet:
        answer_ = handle_mcp_get(state, headers);
        break;
      case Route::Healthz:
        answer_ = handle_healthz();
        break;
      case Route::NotFound:
        answer_ = bare_reply(404);
        break;
      case Route::MethodNotAllowed:
        answer_ = bare_reply(405);
        allow_ = std::move(routed.allow);
        break;
    }
  }

  // The whole request is in. Everything but a tool call is answered here, on the I/O thread.
  void on_complete() {
    if (answer_) return send(std::move(*answer_));
    std::optional<HttpReply> reply;
    std::shared_ptr<const Json> message;
    const bool handled = run_guarded([&] {
      auto read = read_mcp_body(parser_->take_body(), session_id_);
      if (!read) {
        reply = std::move(read).error();
      } else if (!calls_tool(*read)) {
        reply = answer_mcp_message(*context_.state, *read, session_id_);
      } else {
        message = std::make_shared<const Json>(std::move(*read));
      }
    });
    if (!handled) return send(bare_reply(500), true);
    if (reply) return send(std::move(*reply));
    // A call may place an order: its answer must not be lost to a time limit here. The calls
    // to the brokerage have limits of their own.
    set_deadline(Clock::time_point::max());
    if (context_.workers->try_submit(tool_job(message))) return;
    // Every worker is busy and the queue is full: the call is answered at once, not run.
    if (!run_guarded([&] {
          reply = answer_mcp_message(*context_.state, *message, session_id_, ToolCalls::Busy);
        })) {
      return send(bare_reply(500), true);
    }
    send(std::move(*reply));
  }

  // Runs on a worker thread; the answer goes back to the connection's executor.
  std::function<void()> tool_job(std::shared_ptr<const Json> message) {
    return [self = shared_from_this(), executor = socket_.get_executor(),
            message = std::move(message), session_id = session_id_]() mutable {
      std::optional<HttpReply> reply;
      run_guarded([&] { reply = answer_mcp_message(*self->context_.state, *message, session_id); });
      asio::post(executor, [self = std::move(self), reply = std::move(reply)]() mutable {
        if (!reply) return self->send(bare_reply(500), true);
        self->send(std::move(*reply));
      });
    };
  }

  // Refuses a request the parser could not accept; the connection ends after the answer.
  void refuse(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      return send({413, std::string(text_type), std::string(body_too_large_text), std::nullopt},
                  true);
    }
    send(bare_reply(ec == http::error::header_limit ? 431 : 400), true);
  }

  void send(HttpReply reply, bool close = false) {
    const bool old_version = parser_->version() == 10;
    keep_alive_ = !close && parser_->is_done() && parser_->keep_alive();
    const auto status = static_cast<unsigned>(reply.status);
    head_.assign(old_version ? "HTTP/1.0 " : "HTTP/1.1 ");
    head_.append(std::to_string(status)).append(" ");
    const auto reason = http::obsolete_reason(static_cast<http::status>(status));
    head_.append(reason.data(), reason.size()).append("\r\n");
    if (!reply.content_type.empty()) append_field(head_, "Content-Type", reply.content_type);
    if (reply.session_id) append_field(head_, session_header, *reply.session_id);
    if (!allow_.empty()) append_field(head_, "Allow", allow_);
    // Each version's default goes unsaid.
    if (!keep_alive_ && !old_version) append_field(head_, "Connection", "close");
    if (keep_alive_ && old_version) append_field(head_, "Connection", "keep-alive");
    append_field(head_, "Content-Length", std::to_string(reply.body.size()));
    head_.append("\r\n");
    body_ = std::move(reply.body);
    set_deadline(Clock::now() + context_.times.write);
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(body_)};
    asio::async_write(socket_, buffers,
                      [self = shared_from_this()](boost::system::error_code ec, size_t) {
                        if (ec) return;
                        if (self->keep_alive_) return self->begin_request(false);
                        self->drain();
                      });
  }

  // Ends the connection: no more answers, and what still arrives is dropped for a while.
  void drain() {
    boost::system::error_code ignored;
    socket_.shutdown(ConnectionSocket::shutdown_send, ignored);
    parser_.reset();
    buffer_.consume(buffer_.size());
    buffer_.trim();
    set_deadline(Clock::now() + k_drain_time);
    on_drained(0);
  }

  void on_drained(size_t count) {
    drained_ += count;
    if (drained_ > k_drain_bytes ||
        buffer_.make_room(k_min_read, k_buffer_limit,
                          [&budget = context_.read_budget](size_t bytes) {
                            budget.give_back(bytes);
                          }) != ReadBuffer::Room::Ready) {
      return;
    }
    read_into_room(&Connection::on_drained);
  }

  ConnectionContext& context_;
  ConnectionSocket socket_;
  Timer watchdog_;
  Timer room_timer_;
  ReadBuffer buffer_;
  std::optional<RequestParser> parser_;
  Phase phase_ = Phase::Head;
  size_t head_bytes_ = 0;  // of the current head, already given to the parser
  bool waiting_first_byte_ = false;
  Clock::time_point deadline_;
  bool watching_ = false;
  Clock::time_point watched_;        // when the watchdog wakes
  std::optional<HttpReply> answer_;  // decided from the head, sent once the body is in
  std::string allow_;
  std::string session_id_;
  std::string head_;  // of the answer being written
  std::string body_;
  bool keep_alive_ = false;
  size_t drained_ = 0;
};

}  // namespace

void serve_connection(ConnectionSocket socket, ConnectionContext& context) {
  // Started on the socket's own thread, like everything after.
  const auto executor = socket.get_executor();
  asio::dispatch(executor, [connection = std::make_shared<Connection>(std::move(socket), context)] {
    connection->start();
  });
}

}  // namespace tevra::mcp
