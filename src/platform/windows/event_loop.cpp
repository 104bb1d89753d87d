// The event loop: a bounded FIFO of posted messages, one poll() over the
// watched descriptors, and timers. A socket that turns readable is announced
// by posting its message once; it stays silent until RearmSocketEvent, so a
// socket with several datagrams waiting leads to one message per receive. A
// socket with a handler is polled for its mask and the handler decides what
// to post. When the queue is full an announcement is not lost: the socket
// stays armed and is tried again on the next pass. A socket just re-armed is
// asked directly whether more waits (its `waiting` check), which spares a
// poll() per datagram under load; at most kDirectPasses passes in a row go
// without one. Idle work runs on a pass that waited a moment and found
// nothing.
#include "platform/windows/event_loop.hpp"

#include <poll.h>
#include <time.h>

#include <vector>

namespace {

struct watch {
  int fd;
  bool is_socket;
  // socket announcements
  HWND hwnd;
  uint16_t message;
  uint16_t wParam;
  uint32_t lParam;  // the one announcement of a socket without a handler
  uint8_t mask;     // SOCKET_READABLE, SOCKET_WRITABLE: what poll looks for
  bool (*waiting)(int fd);
  void (*on_socket)(void*, uint8_t);  // null: post lParam once per rearm
  void* socket_context;
  // input handlers
  void (*on_ready)(void*);
  void* context;
};

// A queued message and the socket whose announcement it is (-1: none), so
// that closing a socket can take its announcements back.
struct queued {
  MSG msg;
  int source;
};

struct timer {
  HWND hwnd;
  uint16_t id;
  uint32_t elapse;
  uint32_t due;
};

// The queue: a ring of slots, so that posting and taking never allocate.
// It holds at most limit messages; a smaller limit set while more wait
// keeps them, and refuses posts until they are taken.
struct message_ring {
  std::vector<queued> slots;
  size_t head = 0;
  size_t count = 0;
  size_t limit = 8;  // the platform's default until SetMessageQueue

  bool empty() const { return count == 0; }
  size_t size() const { return count; }
  queued& at(size_t i) {
    size_t k = head + i;
    return slots[k < slots.size() ? k : k - slots.size()];
  }
  // Room for limit messages, those waiting kept in order.
  void resize() {
    std::vector<queued> fresh(limit > count ? limit : count);
    for (size_t i = 0; i < count; ++i) fresh[i] = at(i);
    slots.swap(fresh);
    head = 0;
  }
  bool push(const queued& q) {
    if (count >= limit) return false;
    if (slots.size() < limit) resize();
    at(count++) = q;
    return true;
  }
  void pop() {
    head = head + 1 < slots.size() ? head + 1 : 0;
    --count;
  }
  template <typename Pred>
  void drop(Pred matches) {
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
      if (!matches(at(i))) at(kept++) = at(i);
    count = kept;
  }
  void clear() {
    head = 0;
    count = 0;
  }
};

message_ring queue;
std::vector<watch> watches;
std::vector<timer> timers;
uint32_t (*tick_source)() = nullptr;

bool (*idle_step)() = nullptr;  // the idle work, null when there is none
// Idle work runs only after the loop has waited this long for anything to
// come: a client whose next call follows its reply at once never waits for
// it.
constexpr int kIdleGraceMs = 1;

constexpr int kDirectPasses = 8;
int rearmed_fd = -1;    // the socket re-armed last, not yet asked
int direct_passes = 0;  // passes in a row that took a message without poll()

watch* find_watch(int fd) {
  for (auto& w : watches)
    if (w.fd == fd) return &w;
  return nullptr;
}

watch* find_socket_watch(int fd) {
  watch* w = find_watch(fd);
  return w != nullptr && w->is_socket ? w : nullptr;
}

void put_watch(const watch& w) {
  if (watch* old = find_watch(w.fd)) {
    *old = w;
    return;
  }
  watches.push_back(w);
}

void drop_watch(int fd) {
  for (auto it = watches.begin(); it != watches.end(); ++it) {
    if (it->fd == fd) {
      watches.erase(it);
      return;
    }
  }
}

bool post(const MSG& m, int source) { return queue.push(queued{m, source}); }

bool take(MSG* msg) {
  if (queue.empty()) return false;
  *msg = queue.at(0).msg;
  queue.pop();
  return true;
}

// What poll reported of a socket, as readiness bits within its mask.
uint8_t readiness(const watch& w, short revents) {
  if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return w.mask;
  uint8_t ready = 0;
  if ((revents & POLLIN) != 0) ready |= SOCKET_READABLE;
  if ((revents & POLLOUT) != 0) ready |= SOCKET_WRITABLE;
  return ready & w.mask;
}

void socket_ready(watch* w, uint8_t ready) {
  if (w->on_socket == nullptr) {
    if (post(MSG{w->hwnd, w->message, w->wParam, w->lParam}, w->fd)) w->mask = 0;
    return;
  }
  void (*fn)(void*, uint8_t) = w->on_socket;
  void* ctx = w->socket_context;
  fn(ctx, ready);
}

uint32_t host_ticks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

timer* find_timer(HWND hwnd, uint16_t id) {
  for (auto& t : timers)
    if (t.hwnd == hwnd && t.id == id) return &t;
  return nullptr;
}

bool is_message_of(const queued& q, const timer& t) {
  return q.msg.hwnd == t.hwnd && q.msg.message == WM_TIMER && q.msg.wParam == t.id;
}

bool timer_queued(const timer& t) {
  for (size_t i = 0; i < queue.size(); ++i)
    if (is_message_of(queue.at(i), t)) return true;
  return false;
}

// Posts the message of each due timer that has none queued. A due timer
// the full queue refused stays due; one with its message still queued
// skips this turn.
void post_due_timers() {
  if (timers.empty()) return;
  uint32_t now = GetTickCount();
  for (auto& t : timers) {
    if (static_cast<int32_t>(now - t.due) < 0) continue;
    if (timer_queued(t) || post(MSG{t.hwnd, WM_TIMER, t.id, 0}, -1)) t.due = now + t.elapse;
  }
}

// timeout_ms shortened to the time until the next timer is due. An injected
// clock does not move while poll waits, so it does not shorten the wait.
int wait_for_timers(int timeout_ms) {
  if (tick_source != nullptr || timers.empty()) return timeout_ms;
  uint32_t now = host_ticks();
  for (const auto& t : timers) {
    int32_t left = static_cast<int32_t>(t.due - now);
    if (left < 0) left = 0;
    if (timeout_ms < 0 || left < timeout_ms) timeout_ms = left;
  }
  return timeout_ms;
}

}  // namespace

bool PostMessage(HWND hwnd, uint16_t message, uint16_t wParam, uint32_t lParam) {
  return post(MSG{hwnd, message, wParam, lParam}, -1);
}

bool SetMessageQueue(int size) {
  if (size <= 0) return false;
  queue.limit = static_cast<size_t>(size);
  queue.resize();
  return true;
}

void RegisterSocketEvent(int fd, HWND hwnd, uint16_t message, uint16_t wParam, uint32_t lParam,
                         bool (*waiting)(int fd)) {
  put_watch(watch{fd, true, hwnd, message, wParam, lParam, SOCKET_READABLE, waiting, nullptr, nullptr,
                  nullptr, nullptr});
}

void RegisterSocketHandler(int fd, HWND hwnd, uint16_t message, uint16_t wParam, uint8_t mask,
                           void (*on_ready)(void*, uint8_t), void* context) {
  put_watch(watch{fd, true, hwnd, message, wParam, 0, mask, nullptr, on_ready, context, nullptr,
                  nullptr});
}

void SetSocketMask(int fd, uint8_t mask) {
  if (watch* w = find_socket_watch(fd)) {
    w->mask = mask;
    if ((mask & SOCKET_READABLE) != 0 && w->waiting != nullptr) rearmed_fd = fd;
  }
}

void RearmSocketEvent(int fd) { SetSocketMask(fd, SOCKET_READABLE); }

bool PostSocketMessage(int fd, uint32_t lParam) {
  watch* w = find_socket_watch(fd);
  return w != nullptr && post(MSG{w->hwnd, w->message, w->wParam, lParam}, fd);
}

void UnregisterSocketEvent(int fd) {
  if (find_socket_watch(fd) != nullptr) drop_watch(fd);
}

void DropSocketMessages(int fd) {
  queue.drop([fd](const queued& q) { return q.source == fd; });
}

void RegisterInputHandler(int fd, void (*on_ready)(void*), void* context) {
  put_watch(watch{fd, false, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, on_ready, context});
}

void UnregisterInputHandler(int fd) {
  if (watch* w = find_watch(fd); w != nullptr && !w->is_socket) drop_watch(fd);
}

bool SetTimer(HWND hwnd, uint16_t id, uint32_t elapse_ms) {
  if (elapse_ms == 0) elapse_ms = 1;
  uint32_t due = GetTickCount() + elapse_ms;
  if (timer* t = find_timer(hwnd, id)) {
    t->elapse = elapse_ms;
    t->due = due;
  } else {
    timers.push_back(timer{hwnd, id, elapse_ms, due});
  }
  return true;
}

bool KillTimer(HWND hwnd, uint16_t id) {
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      timer t = *it;
      timers.erase(it);
      queue.drop([&t](const queued& q) { return is_message_of(q, t); });
      return true;
    }
  }
  return false;
}

uint32_t GetTickCount() { return tick_source != nullptr ? tick_source() : host_ticks(); }

void SetTickSource(uint32_t (*source)()) { tick_source = source; }

namespace {

// Runs the announcement of the socket re-armed last when its own check says
// something waits; false when the pass has to poll.
bool announce_rearmed_directly() {
  int fd = rearmed_fd;
  rearmed_fd = -1;
  if (fd < 0 || !queue.empty() || direct_passes >= kDirectPasses) return false;
  watch* w = find_socket_watch(fd);
  if (w == nullptr || (w->mask & SOCKET_READABLE) == 0 || w->waiting == nullptr || !w->waiting(fd)) {
    return false;
  }
  socket_ready(w, SOCKET_READABLE);
  if (queue.empty()) return false;
  ++direct_passes;
  return true;
}

short poll_events(const watch& w) {
  if (!w.is_socket) return POLLIN;
  return static_cast<short>(((w.mask & SOCKET_READABLE) != 0 ? POLLIN : 0) |
                            ((w.mask & SOCKET_WRITABLE) != 0 ? POLLOUT : 0));
}

}  // namespace

void PostIdleWork(bool (*step)()) { idle_step = step; }

bool PumpMessage(MSG* msg, int timeout_ms) {
  if (announce_rearmed_directly()) return take(msg);
  direct_passes = 0;
  post_due_timers();

  // Only sockets with a mask are watched: a disarmed one would wake poll at
  // once and keep waking it until its datagram is received. The list is kept
  // from pass to pass; a pass run from inside a handler (a modal loop) has
  // its own.
  static std::vector<pollfd> kept;
  static int depth = 0;
  std::vector<pollfd> nested;
  std::vector<pollfd>& fds = (depth == 0) ? kept : nested;
  fds.clear();
  ++depth;
  for (const auto& w : watches)
    if (short events = poll_events(w); events != 0) fds.push_back(pollfd{w.fd, events, 0});

  int wait = queue.empty() ? wait_for_timers(timeout_ms) : 0;
  bool idle_due = queue.empty() && idle_step != nullptr;
  if (idle_due && (wait < 0 || wait > kIdleGraceMs)) wait = kIdleGraceMs;
  if (!fds.empty() || wait != 0) {
    int n = poll(fds.empty() ? nullptr : fds.data(), fds.size(), wait);
    if (n != 0) idle_due = false;
    if (n > 0) {
      for (const auto& p : fds) {
        if (p.revents == 0) continue;
        // A handler run earlier in this pass may have changed the watches.
        watch* w = find_watch(p.fd);
        if (w == nullptr) continue;
        if (w->is_socket) {
          if (uint8_t ready = readiness(*w, p.revents); ready != 0) socket_ready(w, ready);
        } else if ((p.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0) {
          void (*fn)(void*) = w->on_ready;
          void* ctx = w->context;
          fn(ctx);
        }
      }
    }
    if (wait != 0) post_due_timers();  // the timer that ended the wait
  }
  --depth;
  if (idle_due && queue.empty()) {
    bool (*step)() = idle_step;
    if (!step() && idle_step == step) idle_step = nullptr;
  }
  return take(msg);
}

int MessageCount() { return static_cast<int>(queue.size()); }

void RemoveWindowEvents(HWND hwnd) {
  queue.drop([hwnd](const queued& q) { return q.msg.hwnd == hwnd; });
  for (auto it = watches.begin(); it != watches.end();) {
    if (it->is_socket && it->hwnd == hwnd)
      it = watches.erase(it);
    else
      ++it;
  }
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->hwnd == hwnd)
      it = timers.erase(it);
    else
      ++it;
  }
}

void ResetEventLoop() {
  queue.clear();
  queue.limit = 8;
  watches.clear();
  timers.clear();
  tick_source = nullptr;
  rearmed_fd = -1;
  direct_passes = 0;
  idle_step = nullptr;
}
