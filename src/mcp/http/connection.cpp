#include "mcp/http/connection.h"

#include <algorithm>
#include <array>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <utility>
#include <variant>

#include "mcp/http/answer_budget.h"
#include "mcp/http/exchange.h"
#include "mcp/http/read_buffer.h"

namespace tevra::mcp {

namespace {

namespace asio = boost::asio;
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

// The answer's bytes from `from` on, for one gather write.
std::array<asio::const_buffer, 2> answer_bytes(const Answer& answer, size_t from) {
  const size_t in_head = std::min(from, answer.head.size());
  return {asio::buffer(answer.head) + in_head, asio::buffer(answer.body) + (from - in_head)};
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ConnectionSocket socket, ConnectionContext& context, ConnectionSlots::Id slot)
      : context_(context),
        slot_(slot),
        socket_(std::move(socket)),
        watchdog_(socket_.get_executor()),
        room_timer_(socket_.get_executor()),
        buffer_(context.read_budget, own_read_bytes),
        exchange_(*context.state),
        answer_charge_(context.answer_budget) {}
  ~Connection() { context_.slots.release(slot_); }

  void start() {
    // Until a request has passed the guard, a newer connection may take the slot; it ends this
    // one on this one's thread.
    const bool kept = context_.slots.on_evict(
        slot_, [weak = weak_from_this(), executor = socket_.get_executor()] {
          asio::post(executor, [weak] {
            if (const auto self = weak.lock()) self->close();
          });
        });
    if (!kept) return;
    boost::system::error_code ignored;
    // send() writes what the system takes at once before it waits, and the reads while a tool
    // call runs, made when the socket is readable, must never block the I/O thread.
    socket_.non_blocking(true, ignored);
    begin_request(true);
  }

 private:
  // Each request gets a fresh parser; bytes of the next one may already be buffered.
  void begin_request(bool first) {
    exchange_.begin();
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
      self->watching_ = false;
      self->close();
    });
  }

  // Every pending operation ends, and with them the connection.
  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    room_timer_.cancel();
  }

  // Feeds what is buffered to the exchange and carries out what it asks for.
  void advance() {
    Fed fed = exchange_.feed(buffer_.data());
    buffer_.consume(fed.used);
    if (!protected_ && exchange_.authenticated()) {
      protected_ = true;
      context_.slots.protect(slot_);
    }
    // The body, from the end of the head, has its own time.
    if (fed.head_complete) set_deadline(Clock::now() + context_.times.body);
    std::visit([this](auto& step) { carry_out(std::move(step)); }, fed.step);
  }

  void carry_out(ReadMore) { read_more(); }

  void carry_out(SendContinue) {
    // Written within the body's time.
    asio::async_write(socket_, asio::buffer(continue_text.data(), continue_text.size()),
                      [self = shared_from_this()](boost::system::error_code ec, size_t) {
                        if (!ec) self->advance();
                      });
  }

  void carry_out(Answer answer) { send(std::move(answer)); }

  void carry_out(RunTool run) {
    // A call may place an order: its answer must not be lost to a time limit here. The calls
    // to the brokerage have limits of their own.
    set_deadline(Clock::time_point::max());
    if (context_.workers->try_submit(tool_job(run.job))) {
      calling_ = true;
      return watch_departure(++call_serial_, run.job.departed());
    }
    // Every worker is busy and the queue is full: the calls are answered at once, not run.
    send(run.job.run(ToolCalls::Busy));
  }

  void read_more() {
    // Granted bytes reach the buffer on the connection's thread; the grant, dropped, gives them
    // back when the connection has ended meanwhile.
    auto granted = [weak = weak_from_this(), executor = socket_.get_executor()](BudgetGrant grant) {
      asio::post(executor, [weak, grant = std::move(grant)]() mutable {
        const auto self = weak.lock();
        if (!self) return;
        self->buffer_.add_granted(std::move(grant));
        self->room_timer_.cancel();
      });
    };
    // A client that shows the token waits for nobody's heads but those of others that do.
    if (!token_reads_ && !buffer_.charged() && exchange_.shows_token()) {
      token_reads_ = buffer_.draw_from(context_.token_read_budget);
    }
    switch (buffer_.make_room(k_min_read, k_buffer_limit, std::move(granted))) {
      case ReadBuffer::Room::AtLimit:
        return send(exchange_.buffer_full());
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

  // Runs on a worker thread; the answer goes back to the connection's executor.
  std::function<void()> tool_job(ToolCallJob job) {
    return [self = shared_from_this(), executor = socket_.get_executor(),
            job = std::move(job)]() mutable {
      Answer answer = job.run(ToolCalls::Run);
      asio::post(executor, [self = std::move(self), answer = std::move(answer)]() mutable {
        self->send(std::move(answer));
      });
    };
  }

  // While a call runs, its client may close and go: then an order of the call must not leave
  // for nobody. The end of the stream or an error says so. Bytes that come first (a pipelined
  // request, a stray line end) do not mean the client is still there, as it may close right
  // after them: they are read into the buffer, where the next request finds them, and the watch
  // goes on. Only a buffer with no room left ends the watch early. A wait that outlives its call
  // (the answer went out first) does nothing.
  void watch_departure(uint64_t serial, std::shared_ptr<Cancellation> departed) {
    socket_.async_wait(ConnectionSocket::wait_read, [self = shared_from_this(), serial,
                                                     departed = std::move(departed)](
                                                        boost::system::error_code ec) mutable {
      if (!self->calling_ || self->call_serial_ != serial) return;
      if (ec == asio::error::operation_aborted) return;  // closed here, by a time limit
      if (ec) return departed->cancel();
      const auto dropped = [](BudgetGrant) {};
      if (self->buffer_.make_room(k_min_read, k_buffer_limit, dropped) != ReadBuffer::Room::Ready) {
        return;
      }
      const auto room = self->buffer_.room();
      boost::system::error_code read_error;
      const size_t count =
          self->socket_.read_some(asio::buffer(room.data(), room.size()), read_error);
      if (read_error == asio::error::would_block || read_error == asio::error::try_again) {
        return self->watch_departure(serial, std::move(departed));
      }
      if (read_error) return departed->cancel();  // the end of the stream included
      self->buffer_.commit(count);
      self->watch_departure(serial, std::move(departed));
    });
  }

  void send(Answer answer) {
    calling_ = false;
    answer_ = std::move(answer);
    ++answer_serial_;
    set_deadline(Clock::now() + context_.times.write);
    // What the system takes at once costs nothing more. The rest is held until the client takes
    // it: the outcome of an order always (orders are few, as the brokerage's throttle bounds them,
    // and the answer is its client's only word of what became of one); any other answer past the
    // connection's own share only with bytes of the shared budget, taken if need be from the
    // clients that have taken nothing of theirs for the longest. When even those would not free
    // enough, this connection ends. Either ends reset, so that the system drops what it holds too.
    boost::system::error_code error;
    const size_t sent = socket_.write_some(answer_bytes(answer_, 0), error);
    if (error && error != asio::error::would_block && error != asio::error::try_again) return;
    const size_t size = answer_.head.size() + answer_.body.size();
    if (sent < size && size > own_answer_bytes && !answer_.carries_order &&
        !answer_charge_.hold(size, Clock::now(), reclaim(answer_serial_))) {
      return reset();
    }
    write_rest(sent);
  }

  // How this connection ends when the budget takes back the bytes of its answer `serial`: on its
  // own thread, and only while that answer is still unwritten.
  AnswerBudget::Reclaim reclaim(uint64_t serial) {
    return [weak = weak_from_this(), executor = socket_.get_executor(), serial] {
      asio::post(executor, [weak, serial] {
        const auto self = weak.lock();
        if (self && self->answer_charge_.holding() && self->answer_serial_ == serial) {
          self->reset();
        }
      });
    };
  }

  // Writes the answer from `sent` on, telling the budget of each step the client takes, so that
  // it knows whose answers have stalled.
  void write_rest(size_t sent) {
    if (sent == answer_.head.size() + answer_.body.size()) {
      // Later, not from here: pipelined requests answered at once would otherwise nest deeper
      // with each one.
      return asio::post(socket_.get_executor(),
                        [self = shared_from_this()] { self->on_written(true); });
    }
    socket_.async_write_some(
        answer_bytes(answer_, sent),
        [self = shared_from_this(), sent](boost::system::error_code ec, size_t count) {
          if (ec) return self->on_written(false);
          self->answer_charge_.progressed(Clock::now());
          self->write_rest(sent + count);
        });
  }

  void on_written(bool whole) {
    // Its memory goes as soon as it is written, not with the next answer.
    const Answer written = std::exchange(answer_, {});
    answer_charge_.drop();
    if (!whole) return;
    if (written.keep_alive) return begin_request(false);
    drain();
  }

  void reset() {
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    close();
  }

  // Ends the connection: no more answers, and what still arrives is dropped for a while.
  void drain() {
    boost::system::error_code ignored;
    socket_.shutdown(ConnectionSocket::shutdown_send, ignored);
    exchange_.end();
    buffer_.consume(buffer_.size());
    buffer_.trim();
    set_deadline(Clock::now() + k_drain_time);
    on_drained(0);
  }

  void on_drained(size_t count) {
    drained_ += count;
    // Draining never waits for room: a late grant is dropped, and so goes straight back.
    const auto dropped = [](BudgetGrant) {};
    if (drained_ > k_drain_bytes ||
        buffer_.make_room(k_min_read, k_buffer_limit, dropped) != ReadBuffer::Room::Ready) {
      return;
    }
    read_into_room(&Connection::on_drained);
  }

  ConnectionContext& context_;
  const ConnectionSlots::Id slot_;
  bool protected_ = false;    // from evictions, once a request passed the guard
  bool token_reads_ = false;  // the buffer draws from the budget of clients with the token
  ConnectionSocket socket_;
  Timer watchdog_;
  Timer room_timer_;
  ReadBuffer buffer_;
  HttpExchange exchange_;
  bool waiting_first_byte_ = false;
  Clock::time_point deadline_;
  bool watching_ = false;
  Clock::time_point watched_;   // when the watchdog wakes
  Answer answer_;               // being written
  AnswerCharge answer_charge_;  // for answer_, while the client leaves it waiting
  uint64_t answer_serial_ = 0;  // of answer_
  size_t drained_ = 0;
  bool calling_ = false;      // a tool call runs on a worker
  uint64_t call_serial_ = 0;  // of the latest tool call
};

}  // namespace

void serve_connection(ConnectionSocket socket, ConnectionContext& context,
                      ConnectionSlots::Id slot) {
  // Started on the socket's own thread, like everything after.
  const auto executor = socket.get_executor();
  asio::dispatch(executor, [connection = std::make_shared<Connection>(
                                std::move(socket), context, slot)] { connection->start(); });
}

}  // namespace tevra::mcp
