// What one client may cost the HTTP server, in bytes, time, connections and threads. A request
// past a limit is refused before any guard or handler looks at it; an answer past one ends its
// connection.
#pragma once

#include <chrono>
#include <cstddef>

namespace tevra::mcp {

// Request line and header fields together; more is 431.
inline constexpr size_t max_head_bytes = 64 * 1024;
// A body, sized or chunked; more is 413.
inline constexpr size_t max_body_bytes = 2097152;

// How long a client may take, by phase.
struct TimeLimits {
  // From a connection's start, or from the first byte of a request that follows another, until
  // its head has arrived.
  std::chrono::milliseconds head{std::chrono::seconds(10)};
  // From the end of the head until the body has arrived.
  std::chrono::milliseconds body{std::chrono::seconds(30)};
  // A kept-alive connection may wait this long for its next request to begin.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  // For an answer to be taken by the client.
  std::chrono::milliseconds write{std::chrono::seconds(30)};
};

// Open connections. When all are taken, a new one takes the slot of the oldest connection that
// has not yet had a request pass the guard, which is closed; only while every slot belongs to one
// that has is a new connection closed as soon as it is accepted. So a local program without the
// token that keeps every slot filled holds them only until someone else connects.
inline constexpr size_t max_connections = 1024;

// Every connection reads into its own small buffer; larger heads draw from one shared pool, so
// that a thousand large heads at once cost the pool and not a thousand times the limit. Heads
// take turns in it, and one that never ends holds its part until the head's time limit. So that
// clients without the token cannot make those with it wait their turn, token_read_bytes of the
// pool serve only connections whose client has shown the token: on an earlier request, or among
// the fields of the head being read that arrived before it outgrew the connection's own buffer.
inline constexpr size_t own_read_bytes = 2 * 1024;
inline constexpr size_t shared_read_bytes = 4 * 1024 * 1024;
inline constexpr size_t token_read_bytes = 1024 * 1024;

// Answers that clients leave unread. The system buffers at most socket_send_bytes of a
// connection's answer (and reserves as much again for its own bookkeeping); left to itself it
// grows that to 4 MiB a connection, in kernel memory that no budget here sees. The rest of an
// answer is held until written: up to own_answer_bytes on the connection's own account (the answer
// to a quote or an error, and every refusal; 16 MiB for 1024 connections), a larger answer with
// bytes of the budget that all connections share, which holds 28 answers to batches at their cap.
// When it has too few left, the bytes are taken back from the connections whose clients have
// taken nothing of their answers for the longest, which are reset; a connection is reset for its
// own answer only when that is larger than the whole budget. So held answers stay within 48 MiB
// however many clients stop reading, and those who stop lose their answers, not those who read.
// The outcome of an order that was sent or tried (alone or in a batch) is held whatever its size
// and never taken back: orders are few, as the brokerage's throttle bounds them.
inline constexpr size_t socket_send_bytes = 256 * 1024;
inline constexpr size_t own_answer_bytes = 16 * 1024;
inline constexpr size_t shared_answer_bytes = 32 * 1024 * 1024;

// The responses of one batch. Once they pass this, the elements still to come are not run and
// are answered with an error each, so that a batch costs the thread that answers it about this
// much, not a thousand times the largest answer. The element that passes it has run and keeps
// its response.
inline constexpr size_t max_batch_answer_bytes = 1024 * 1024;

// Threads that run tool calls: a call waits on the brokerage, whose rate limits let only a few
// requests per transaction type through at once, so more threads would mostly wait on the
// throttle or the token lock; eight cover the bursts of the busiest types together while a
// stalled brokerage holds no more than eight threads. Calls beyond them wait in a queue of 64;
// past that a call is answered at once as refused.
inline constexpr size_t tool_workers = 8;
inline constexpr size_t queued_tool_calls = 64;

// I/O threads: they parse, guard and answer everything that does not call a tool. One keeps up
// with nginx on a two-core machine whose cores the client shares; a second added little
// throughput there and made the slowest answers three times slower, the threads then competing
// with the client for the same cores.
inline constexpr size_t io_threads = 1;

}  // namespace tevra::mcp
