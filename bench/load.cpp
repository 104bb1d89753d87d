// The client threads of the load engine.
#include "load.hpp"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "processes.hpp"
#include "wire.hpp"

namespace bench {

namespace {

// A timed run passes through all three in order. A run limited by its call count starts in
// kMeasure and stays there, its clients ending when the calls run out.
enum Phase : int { kWarmup = 0, kMeasure = 1, kStop = 2 };

// Lives on run_load's stack and is used by all client threads, which run_load joins before it
// returns.
struct Shared {
  sockaddr_in target;
  Workload* work;
  LoadOptions opt;
  std::atomic<int> phase{kWarmup};
  // Tickets drawn against max_calls; refused draws count too, so it can end above the limit.
  std::atomic<uint64_t> issued{0};
  std::atomic<int64_t> stop_at{0};
};

// One outstanding call. Its bytes stay here until it is answered or given up, so a resend is the
// same datagram with the same xid.
struct Slot {
  bool busy = false;
  int tries = 0;
  uint32_t xid = 0;
  uint64_t tag = 0;
  size_t len = 0;
  // Latency is measured from first_ns, which resends leave alone; last_ns moves with each resend
  // and drives the retransmission clock.
  int64_t first_ns = 0;
  int64_t last_ns = 0;
  uint8_t mark[4];  // the record mark before buf, over TCP
  uint8_t buf[kMaxDatagram];
};
static_assert(offsetof(Slot, buf) == offsetof(Slot, mark) + 4, "a record is sent from mark on");

// A socket of client machine 127.0.0.octet, connected to peer when given:
// a datagram socket with large buffers, or a stream without Nagle's delay.
int client_socket(bool tcp, uint8_t octet, const sockaddr_in* peer) {
  int s = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (tcp) {
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  } else {
    int size = 4 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  sockaddr_in me = loopback(octet, 0);
  if (bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
      (peer != nullptr && connect(s, reinterpret_cast<const sockaddr*>(peer), sizeof *peer) != 0)) {
    close(s);
    return -1;
  }
  return s;
}

// Builds the next call of client index into a free slot; false when the
// run has no more calls to make.
bool next_call(Shared& sh, int index, uint32_t* seq, Slot* slot) {
  // Drawing a ticket atomically shares the limit between threads: with max_calls 100, tickets 0 to
  // 99 build a call and ticket 100 is refused. Without a limit no ticket is drawn.
  if (sh.opt.max_calls != 0 && sh.issued.fetch_add(1) >= sh.opt.max_calls) return false;
  // The client's number fills the top byte and its sequence the lower 24 bits: the first call of
  // client 0 is 0x01000001, that of client 3 is 0x04000001. The sequence wraps within its 24 bits
  // and so does not spill into the client's byte.
  slot->xid = (static_cast<uint32_t>(index + 1) << 24) | (++*seq & 0xFFFFFF);
  slot->len = sh.work->build(slot->xid, slot->buf, &slot->tag);
  if (slot->len == 0) return false;
  slot->busy = true;
  slot->tries = 0;
  slot->first_ns = slot->last_ns = now_ns();
  return true;
}

// Frees the slot of the call a reply answers and counts it (with framing:
// the call's and the reply's bytes on the wire beside their records); a reply matching no slot
// answers a call sent twice and is ignored.
void take_reply(Shared& sh, std::vector<std::unique_ptr<Slot>>& slots, int* busy, const uint8_t* reply,
                size_t n, size_t framing, int64_t now, LoadResult* out) {
  uint32_t xid = reply_xid(reply, n);
  for (auto& slot : slots) {
    // busy is tested as well as the xid because a freed slot keeps its old xid; otherwise a second
    // reply to the same call would be counted twice.
    if (!slot->busy || slot->xid != xid) continue;
    slot->busy = false;
    --*busy;
    bool good = sh.work->check(slot->tag, reply, n);
    // Replies during warm-up and draining still free their slots and pass through check(), but
    // neither they nor their errors are counted.
    if (sh.phase.load(std::memory_order_relaxed) == kMeasure) {
      ++out->replies;
      if (!good) ++out->errors;
      out->bytes += framing + slot->len + n;
      // Capped at UINT32_MAX, about 4.29 seconds, so that a very late reply does not wrap round to
      // a short latency.
      out->latency_ns.push_back(static_cast<uint32_t>(std::min<int64_t>(now - slot->first_ns, UINT32_MAX)));
    }
    return;
  }
}

// Writes all n bytes (the socket blocks when full).
bool send_all(int s, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t k = send(s, data, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    data += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The replies of one connection, joined from their records.
class RecordIn {
 public:
  // Reads what waits (up to the socket's receive timeout); false when the
  // connection is gone.
  bool fill(int s) {
    // next() is called until it finds no whole record, and it moves the remainder down once start_
    // passes the middle. A full buffer therefore means one unfinished record filling at least half
    // of it, room enough for two of the largest.
    if (end_ == sizeof buf_) return false;  // a record larger than any reply
    ssize_t n = recv(s, buf_ + end_, sizeof buf_ - end_, 0);
    // EAGAIN or EWOULDBLOCK is the 2 ms receive timeout running out. That is no failure: the
    // caller gets true and looks at its clocks again.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    if (n > 0) end_ += static_cast<size_t>(n);
    return true;
  }
  // The next whole record of one fragment (its bytes stay valid until the
  // next fill); false when none is whole.
  bool next(const uint8_t** record, size_t* n) {
    if (start_ == end_) start_ = end_ = 0;
    // Moving the rest down only past the middle saves a copy for each record. The move can
    // overwrite a record returned earlier, so each must be used before next() is called again, as
    // run_tcp_client does.
    if (start_ > sizeof buf_ / 2) {
      std::memmove(buf_, buf_ + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ - start_ < 4) return false;
    uint32_t mark = ntohl(*reinterpret_cast<const uint32_t*>(buf_ + start_)) & 0x7FFFFFFFu;
    // The check for 4 bytes above comes first, so this unsigned subtraction cannot wrap.
    if (end_ - start_ - 4 < mark) return false;
    *record = buf_ + start_ + 4;
    *n = mark;
    start_ += 4 + mark;
    return true;
  }

 private:
  alignas(8) uint8_t buf_[4 * (kMaxDatagram + 4)];
  size_t start_ = 0, end_ = 0;
};

// How one client machine's calls travel: a datagram each, sent again when
// unanswered for the retransmission timeout; or a record of one fragment
// each on one connection, never sent again.
class Channel {
 public:
  Channel(bool tcp, uint8_t octet, const sockaddr_in& peer)
      : s_(client_socket(tcp, octet, &peer)), in_(tcp ? std::make_unique<RecordIn>() : nullptr) {
    // A short receive timeout lets the client look at its clocks.
    timeval tv{0, 2000};
    if (s_ >= 0) setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Channel() {
    if (s_ >= 0) close(s_);
  }
  bool open() const { return s_ >= 0; }
  bool resends() const { return in_ == nullptr; }
  // Sends the slot's call; false when the connection is gone.
  bool send_call(Slot& slot) {
    if (in_ == nullptr) {
      send(s_, slot.buf, slot.len, 0);
      return true;
    }
    uint32_t mark = htonl(0x80000000u | static_cast<uint32_t>(slot.len));
    std::memcpy(slot.mark, &mark, 4);
    // The mark and the call are adjacent in the slot: one send.
    return send_all(s_, slot.mark, 4 + slot.len);
  }
  // Hands every reply that waits (up to the receive timeout) to take(reply,
  // n, framing), framing the bytes on the wire beside the call and the
  // reply (both record marks); false when the connection is gone.
  template <typename Take>
  bool receive(Take take) {
    alignas(8) static thread_local uint8_t datagram[kMaxDatagram];
    if (in_ == nullptr) {
      ssize_t n = recv(s_, datagram, sizeof datagram, 0);
      if (n >= 4) take(datagram, static_cast<size_t>(n), size_t{0});
      return true;
    }
    bool alive = in_->fill(s_);
    const uint8_t* reply = nullptr;
    size_t n = 0;
    while (in_->next(&reply, &n)) take(reply, n, size_t{8});
    return alive;
  }

 private:
  int s_;
  std::unique_ptr<RecordIn> in_;
};

// One client machine: keeps its window of calls outstanding, takes their
// replies, and over UDP sends again what stays unanswered. Once the run
// stops it drains for three retransmission timeouts; what is still
// unanswered then is lost.
void run_client(Shared& sh, int index, LoadResult* out) {
  const LoadOptions& opt = sh.opt;
  Channel channel(opt.tcp, static_cast<uint8_t>(2 + index), sh.target);
  if (!channel.open()) return;

  std::vector<std::unique_ptr<Slot>> slots;
  for (int i = 0; i < opt.window; ++i) slots.push_back(std::make_unique<Slot>());
  uint32_t seq = 0;
  bool exhausted = false, broken = false;
  int busy = 0;

  while (!broken) {
    int phase = sh.phase.load(std::memory_order_relaxed);
    if (phase != kStop && !exhausted) {
      for (auto& slot : slots) {
        if (slot->busy) continue;
        if (!next_call(sh, index, &seq, slot.get())) {
          exhausted = true;
          break;
        }
        if (!channel.send_call(*slot)) broken = true;
        ++busy;
      }
    }
    if (busy == 0 && (exhausted || phase == kStop)) break;

    bool alive = channel.receive([&](const uint8_t* reply, size_t n, size_t framing) {
      take_reply(sh, slots, &busy, reply, n, framing, now_ns(), out);
    });
    if (!alive) broken = true;
    int64_t now = now_ns();
    bool draining = phase == kStop && now > sh.stop_at.load() + 3 * opt.rto_ns;
    if (!channel.resends()) {
      if (draining) break;
      continue;
    }
    for (auto& slot : slots) {
      if (!slot->busy || now - slot->last_ns < opt.rto_ns) continue;
      if (draining || slot->tries >= opt.max_retries) {
        slot->busy = false;
        --busy;
        ++out->lost;
        continue;
      }
      ++slot->tries;
      ++out->retransmits;
      slot->last_ns = now;
      channel.send_call(*slot);
    }
  }
  for (auto& slot : slots) out->lost += slot->busy ? 1 : 0;
}

}  // namespace

sockaddr_in loopback(uint8_t last_octet, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl((127u << 24) | last_octet);
  return a;
}

LoadResult run_load(const sockaddr_in& target, Workload& work, const LoadOptions& opt,
                    Probe* probe) {
  Shared sh;
  sh.target = target;
  sh.work = &work;
  sh.opt = opt;
  bool timed = opt.duration_ns > 0;
  if (!timed) sh.phase = kMeasure;

  std::vector<LoadResult> parts(static_cast<size_t>(opt.clients));
  std::vector<std::thread> threads;
  int64_t start = now_ns();
  if (!timed && probe != nullptr) probe->at_start();
  for (int i = 0; i < opt.clients; ++i)
    threads.emplace_back(run_client, std::ref(sh), i, &parts[static_cast<size_t>(i)]);

  int64_t measured_from = start;
  if (timed) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(opt.warmup_ns));
    measured_from = now_ns();
    if (probe != nullptr) probe->at_start();
    sh.phase = kMeasure;
    std::this_thread::sleep_for(std::chrono::nanoseconds(opt.duration_ns));
    sh.stop_at = now_ns();
    sh.phase = kStop;
    if (probe != nullptr) probe->at_end();
  }
  for (auto& t : threads) t.join();
  int64_t measured_to = timed ? sh.stop_at.load() : now_ns();
  if (!timed && probe != nullptr) probe->at_end();

  LoadResult all;
  all.cpu_user_ns = all.cpu_system_ns = 0;
  for (auto& p : parts) {
    p.cpu_user_ns = p.cpu_system_ns = 0;
    merge(&all, p);
  }
  all.elapsed_ns = measured_to - measured_from;
  all.cpu_user_ns = all.cpu_system_ns = -1;
  return all;
}

// Times add up, which suits stretches run one after another; run_load, whose parts ran side by
// side, sets elapsed_ns itself afterwards. One part with unknown CPU time makes the total unknown.
void merge(LoadResult* into, const LoadResult& part) {
  into->replies += part.replies;
  into->errors += part.errors;
  into->retransmits += part.retransmits;
  into->lost += part.lost;
  into->bytes += part.bytes;
  into->elapsed_ns += part.elapsed_ns;
  into->latency_ns.insert(into->latency_ns.end(), part.latency_ns.begin(), part.latency_ns.end());
  if (into->cpu_user_ns < 0 || part.cpu_user_ns < 0) {
    into->cpu_user_ns = into->cpu_system_ns = -1;
  } else {
    into->cpu_user_ns += part.cpu_user_ns;
    into->cpu_system_ns += part.cpu_system_ns;
  }
}

size_t call_once(const sockaddr_in& target, const uint8_t* call, size_t n, uint8_t* reply,
                 int timeout_ms, int retries) {
  int s = client_socket(false, 2, nullptr);
  if (s < 0) return 0;
  uint32_t xid = reply_xid(call, n);
  size_t got = 0;
  for (int attempt = 0; attempt <= retries && got == 0; ++attempt) {
    sendto(s, call, n, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    int64_t end = now_ns() + int64_t{timeout_ms} * 1000000;
    for (;;) {
      int left = static_cast<int>((end - now_ns()) / 1000000);
      if (left <= 0) break;
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      ssize_t r = recv(s, reply, kMaxDatagram, 0);
      if (r >= 4 && reply_xid(reply, static_cast<size_t>(r)) == xid) {
        got = static_cast<size_t>(r);
        break;
      }
    }
  }
  close(s);
  return got;
}

}  // namespace bench
