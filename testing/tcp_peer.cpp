/*
 * Plays the far end of TCP connections on the loopback address, with one thread running the
 * io_context. The public methods look up a session on the caller's thread and post the work to
 * that thread, so socket, queue and timers need no lock; received text and the session list have
 * mutexes, and the byte counts are atomic. A session runs two independent chains, one of reads and
 * one of queued writes, which keep it alive through a shared pointer.
 */
#include "testing/tcp_peer.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

#include "testing/wait.h"

namespace testing_support {

using asio::ip::tcp;

namespace {

// A prime period shares no factor with common block sizes, so lost data shows: dropping 4096 bytes
// shifts the pattern by 80.
constexpr std::size_t kPattern = 251;

// One queued write: a run of shared bytes, or a pattern stream of `left` bytes.
class Write {
 public:
  Write(std::shared_ptr<const std::string> bytes, std::size_t offset, std::size_t size,
        std::chrono::milliseconds pause)
      : bytes(std::move(bytes)), offset(offset), size(size), pause(pause) {}
  std::shared_ptr<const std::string> bytes;
  std::size_t offset;
  std::size_t size;
  std::chrono::milliseconds pause;
  // Zero marks a plain write; above zero the entry stays at the front of the queue until this many
  // bytes have gone out.
  uint64_t stream_left = 0;
  uint64_t stream_pos = 0;
};

}  // namespace

// One accepted connection; everything but the counters and the record runs on the peer thread.
class TcpPeer::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, Reading r)
      : sock(std::move(s)),
        read_pause(sock.get_executor()),
        write_pause(sock.get_executor()),
        reading(r) {}

  // Only one read may be outstanding because they share the buffer, and SetReading can call this
  // while one is armed. A read armed before a switch to Stopped still completes and is counted.
  // After Shut, the open check ends the chain when a cancelled pause lands here.
  void Read() {
    if (reading == Reading::Stopped || read_armed || !sock.is_open()) return;
    read_armed = true;
    buffer.resize(std::max<std::size_t>(piece, 1));
    auto self = shared_from_this();
    sock.async_read_some(asio::buffer(buffer), [self](const std::error_code& error, std::size_t n) {
      self->read_armed = false;
      if (error) return;
      self->Got(n);
      if (self->pause.count() == 0) return self->Read();
      self->read_pause.expires_after(self->pause);
      self->read_pause.async_wait([self](const std::error_code&) { self->Read(); });
    });
  }

  // Writes go out one at a time, since overlapping async_write calls on a socket could mix their
  // bytes.
  void Queue(Write write) {
    queue.push_back(std::move(write));
    if (!writing) WriteNext();
  }

  // When a write or its pause is under way, WriteNext does the closing once it finds the queue
  // empty.
  void CloseWhenSent() {
    close_after = true;
    if (!writing) Shut();
  }

  // A close with a zero linger time sends a reset, and no end of stream before it.
  void Reset() { Shut(false); }

  // Drops whatever is still queued. A second call finds the socket closed and returns, so Close,
  // Reset and the destructor may follow one another.
  void Shut(bool orderly = true) {
    std::error_code ignored;
    read_pause.cancel();
    write_pause.cancel();
    queue.clear();
    if (!sock.is_open()) return;
    if (orderly) {
      sock.shutdown(tcp::socket::shutdown_send, ignored);
    } else {
      sock.set_option(asio::socket_base::linger(true, 0), ignored);
    }
    sock.close(ignored);
  }

  tcp::socket sock;
  asio::steady_timer read_pause;
  asio::steady_timer write_pause;
  Reading reading;
  std::size_t piece = 102400;
  std::chrono::milliseconds pause{0};

  mutable std::mutex record_mutex;
  std::string record;
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> sent{0};

 private:
  // The record grows before the counter, so in the recording modes a test that waits on
  // ReceivedCount finds those bytes in Received.
  void Got(std::size_t n) {
    if (reading == Reading::Record || reading == Reading::Echo) {
      std::lock_guard lock(record_mutex);
      record.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    received += n;
    if (reading == Reading::Echo) {
      // Copied because the next read overwrites the buffer while the echo may still be waiting in
      // the queue.
      auto bytes = std::make_shared<const std::string>(buffer.begin(), buffer.begin() + n);
      Queue(Write(bytes, 0, n, std::chrono::milliseconds(0)));
    }
  }

  void WriteNext() {
    if (queue.empty() || !sock.is_open()) {
      if (close_after) Shut();
      return;
    }
    writing = true;
    Write& next = queue.front();
    const char* start = next.bytes->data() + next.offset;
    std::size_t size = next.size;
    // A stream reuses one shared pattern. With 250 bytes in pieces of 100 it sends 100, 100 and
    // 50. At position 300 it starts at index 300 % 251 = 49, so the pattern continues without a
    // break.
    if (next.stream_left > 0) {
      size = std::size_t(std::min<uint64_t>(next.size, next.stream_left));
      start = next.bytes->data() + next.stream_pos % kPattern;
    }
    auto self = shared_from_this();
    asio::async_write(sock, asio::buffer(start, size),
                      [self, size](const std::error_code& error, std::size_t) {
                        self->writing = false;
                        if (error || self->queue.empty()) return;  // shut meanwhile
                        self->sent += size;
                        Write& done = self->queue.front();
                        const auto pause = done.pause;
                        if (done.stream_left > size) {
                          done.stream_left -= size;
                          done.stream_pos += size;
                        } else {
                          self->queue.pop_front();
                        }
                        if (pause.count() == 0) return self->WriteNext();
                        // Stays set during the pause, so that Queue does not start the next write
                        // early and CloseWhenSent does not cut the pause short.
                        self->writing = true;
                        self->write_pause.expires_after(pause);
                        self->write_pause.async_wait([self](const std::error_code& e) {
                          self->writing = false;
                          if (!e) self->WriteNext();
                        });
                      });
  }

  std::vector<uint8_t> buffer;
  bool read_armed = false;
  std::deque<Write> queue;
  bool writing = false;
  bool close_after = false;
};

// Port 0 lets the system choose. The work guard keeps run() from returning when no handler is
// pending, and the first accept is armed before the thread starts.
TcpPeer::TcpPeer(Reading reading, int receive_buffer)
    : work_(asio::make_work_guard(io_)),
      acceptor_(io_),
      reading_(reading),
      receive_buffer_(receive_buffer) {
  const tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
  acceptor_.open(local.protocol());
  if (receive_buffer_ > 0) {
    // Set before listen so accepted sockets take it (and the window it implies) from the start.
    acceptor_.set_option(asio::socket_base::receive_buffer_size(receive_buffer_));
  }
  acceptor_.bind(local);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  Accept();
  thread_ = std::thread([this] { io_.run(); });
}

// Closing is posted so that it runs on the peer thread. With the guard gone, run() returns once
// the cancelled operations have delivered their handlers, and the join completes.
TcpPeer::~TcpPeer() {
  asio::post(io_, [this] {
    std::error_code ignored;
    acceptor_.close(ignored);
    std::lock_guard lock(sessions_mutex_);
    for (auto& s : sessions_) s->Shut();
  });
  work_.reset();
  thread_.join();
}

// Takes a port from the system and closes the listener, so a connection to it meets no listener.
int TcpPeer::RefusedPort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const int port = acceptor.local_endpoint().port();
  acceptor.close();
  return port;
}

bool TcpPeer::WaitFor(const std::function<bool()>& condition, double seconds) {
  return testing_support::WaitFor(condition, seconds);
}

void TcpPeer::Accept() {
  acceptor_.async_accept([this](const std::error_code& error, tcp::socket sock) {
    if (error) return;  // closed
    auto session = std::make_shared<Session>(std::move(sock), reading_);
    {
      std::lock_guard lock(sessions_mutex_);
      // The session is listed before the accepted count rises, so a test that saw the count can
      // already find it.
      sessions_.push_back(session);
    }
    ++accepted_;
    session->Read();
    Accept();
  });
}

// Connections are numbered from 0 in the order accepted, and a negative number means the latest.
// Closed sessions stay listed, so numbers do not shift and their counts remain readable.
std::shared_ptr<TcpPeer::Session> TcpPeer::Find(int connection) const {
  std::lock_guard lock(sessions_mutex_);
  if (sessions_.empty()) throw std::logic_error("TcpPeer: no connection yet");
  if (connection < 0) return sessions_.back();
  if (std::size_t(connection) >= sessions_.size()) {
    throw std::logic_error("TcpPeer: no connection " + std::to_string(connection));
  }
  return sessions_[std::size_t(connection)];
}

void TcpPeer::SetReading(Reading reading, int connection) {
  auto s = Find(connection);
  asio::post(io_, [s, reading] {
    s->reading = reading;
    // Restarts a chain that Stopped had ended; it does nothing when a read is already armed.
    s->Read();
  });
}

// An armed read keeps its old buffer size, but the new pause already applies when it completes.
void TcpPeer::ReadSlowly(std::size_t piece, std::chrono::milliseconds pause, int connection) {
  auto s = Find(connection);
  asio::post(io_, [s, piece, pause] {
    s->piece = piece;
    s->pause = pause;
  });
}

std::string TcpPeer::Received(int connection) const {
  auto s = Find(connection);
  std::lock_guard lock(s->record_mutex);
  return s->record;
}

uint64_t TcpPeer::ReceivedCount(int connection) const { return Find(connection)->received; }

uint64_t TcpPeer::SentCount(int connection) const { return Find(connection)->sent; }

void TcpPeer::Send(std::string_view bytes, int connection) { SendSplit(bytes, {}, connection); }

void TcpPeer::SendSplit(std::string_view bytes, const std::vector<std::size_t>& offsets,
                        int connection) {
  auto s = Find(connection);
  // Copied because the caller's view may be gone by the time the posted work runs.
  auto shared = std::make_shared<const std::string>(bytes);
  std::vector<std::size_t> cuts{0};
  for (std::size_t o : offsets) {
    // Keeps only rising offsets inside the text: 10 bytes with offsets 3, 3, 12, 7 are cut at 0,
    // 3, 7 and 10, giving writes of 3, 4 and 3 bytes.
    if (o > cuts.back() && o < shared->size()) cuts.push_back(o);
  }
  cuts.push_back(shared->size());
  asio::post(io_, [s, shared, cuts] {
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      s->Queue(Write(shared, cuts[i], cuts[i + 1] - cuts[i], std::chrono::milliseconds(0)));
    }
  });
}

void TcpPeer::SendSlowly(std::string_view bytes, std::size_t piece, std::chrono::milliseconds pause,
                         int connection) {
  auto s = Find(connection);
  auto shared = std::make_shared<const std::string>(bytes);
  // A piece of zero would keep the loop below from advancing. Ten bytes in pieces of 4 become 4, 4
  // and 2, with the pause after each one.
  piece = std::max<std::size_t>(piece, 1);
  asio::post(io_, [s, shared, piece, pause] {
    for (std::size_t at = 0; at < shared->size(); at += piece) {
      s->Queue(Write(shared, at, std::min(piece, shared->size() - at), pause));
    }
  });
}

void TcpPeer::Stream(uint64_t total, std::size_t piece, int connection) {
  // A total of zero must not be queued, because WriteNext would take it for a plain write and send
  // a whole piece.
  if (total == 0) return;
  auto s = Find(connection);
  piece = std::max<std::size_t>(piece, 1);
  // The extra period leaves room for a full piece from any starting index up to 250.
  std::string pattern(piece + kPattern, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = char(i % kPattern);
  auto shared = std::make_shared<const std::string>(std::move(pattern));
  asio::post(io_, [s, shared, piece, total] {
    Write stream(shared, 0, piece, std::chrono::milliseconds(0));
    stream.stream_left = total;
    s->Queue(std::move(stream));
  });
}

// Posted work runs in order, so data from earlier Send calls is already queued and goes out first;
// Reset discards it instead.
void TcpPeer::Close(int connection) {
  auto s = Find(connection);
  asio::post(io_, [s] { s->CloseWhenSent(); });
}

void TcpPeer::Reset(int connection) {
  auto s = Find(connection);
  asio::post(io_, [s] { s->Reset(); });
}

}  // namespace testing_support
