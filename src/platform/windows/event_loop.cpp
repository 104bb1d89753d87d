// The event loop: a bounded FIFO of posted messages and one poll() over the
// watched descriptors. A socket that turns readable is announced by posting
// its message once; it stays silent until RearmSocketEvent, so a socket with
// several datagrams waiting leads to one message per receive. When the queue
// is full the announcement is not lost: the socket stays armed and is tried
// again on the next pass. A socket just re-armed is asked directly whether
// more waits (its `waiting` check), which spares a poll() per datagram
// under load; at most kDirectPasses passes in a row go without one.
#include "platform/windows/event_loop.hpp"

#include <poll.h>
#include <time.h>

#include <deque>
#include <vector>

namespace {

struct watch {
  int fd;
  bool is_socket;
  // socket announcements
  HWND hwnd;
  uint16_t message;
  uint16_t wParam;
  uint32_t lParam;
  bool armed;
  bool (*waiting)(int fd);
  // input handlers
  void (*on_ready)(void*);
  void* context;
};

std::deque<MSG> queue;
size_t queue_limit = 8;  // the platform's default until SetMessageQueue
std::vector<watch> watches;
uint32_t (*tick_source)() = nullptr;

constexpr int kDirectPasses = 8;
int rearmed_fd = -1;    // the socket re-armed last, not yet asked
int direct_passes = 0;  // passes in a row that took a message without poll()

watch* find_watch(int fd) {
  for (auto& w : watches)
    if (w.fd == fd) return &w;
  return nullptr;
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

uint32_t host_ticks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

}  // namespace

bool PostMessage(HWND hwnd, uint16_t message, uint16_t wParam, uint32_t lParam) {
  if (queue.size() >= queue_limit) return false;
  queue.push_back(MSG{hwnd, message, wParam, lParam});
  return true;
}

bool SetMessageQueue(int size) {
  if (size <= 0) return false;
  queue_limit = static_cast<size_t>(size);
  return true;
}

void RegisterSocketEvent(int fd, HWND hwnd, uint16_t message, uint16_t wParam, uint32_t lParam,
                         bool (*waiting)(int fd)) {
  put_watch(watch{fd, true, hwnd, message, wParam, lParam, true, waiting, nullptr, nullptr});
}

void RearmSocketEvent(int fd) {
  if (watch* w = find_watch(fd); w != nullptr && w->is_socket) {
    w->armed = true;
    rearmed_fd = fd;
  }
}

void UnregisterSocketEvent(int fd) {
  if (watch* w = find_watch(fd); w != nullptr && w->is_socket) drop_watch(fd);
}

void RegisterInputHandler(int fd, void (*on_ready)(void*), void* context) {
  put_watch(watch{fd, false, nullptr, 0, 0, 0, false, nullptr, on_ready, context});
}

void UnregisterInputHandler(int fd) {
  if (watch* w = find_watch(fd); w != nullptr && !w->is_socket) drop_watch(fd);
}

uint32_t GetTickCount() { return tick_source != nullptr ? tick_source() : host_ticks(); }

void SetTickSource(uint32_t (*source)()) { tick_source = source; }

namespace {

// Posts the announcement of the socket re-armed last when its own check says
// something waits; false when the pass has to poll.
bool announce_rearmed_directly() {
  int fd = rearmed_fd;
  rearmed_fd = -1;
  if (fd < 0 || !queue.empty() || direct_passes >= kDirectPasses) return false;
  watch* w = find_watch(fd);
  if (w == nullptr || !w->is_socket || !w->armed || w->waiting == nullptr || !w->waiting(fd)) {
    return false;
  }
  if (!PostMessage(w->hwnd, w->message, w->wParam, w->lParam)) return false;
  w->armed = false;
  ++direct_passes;
  return true;
}

}  // namespace

bool PumpMessage(MSG* msg, int timeout_ms) {
  if (announce_rearmed_directly()) {
    *msg = queue.front();
    queue.pop_front();
    return true;
  }
  direct_passes = 0;

  // Only armed sockets are watched: a disarmed one would wake poll at once
  // and keep waking it until its datagram is received. The list is kept from
  // pass to pass; a pass run from inside a handler (a modal loop) has its own.
  static std::vector<pollfd> kept;
  static int depth = 0;
  std::vector<pollfd> nested;
  std::vector<pollfd>& fds = (depth == 0) ? kept : nested;
  fds.clear();
  ++depth;
  for (const auto& w : watches)
    if (!w.is_socket || w.armed) fds.push_back(pollfd{w.fd, POLLIN, 0});

  int wait = queue.empty() ? timeout_ms : 0;
  if (!fds.empty() || wait != 0) {
    int n = poll(fds.empty() ? nullptr : fds.data(), fds.size(), wait);
    if (n > 0) {
      for (const auto& p : fds) {
        if ((p.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) == 0) continue;
        // A handler run earlier in this pass may have changed the watches.
        watch* w = find_watch(p.fd);
        if (w == nullptr) continue;
        if (w->is_socket) {
          if (w->armed && PostMessage(w->hwnd, w->message, w->wParam, w->lParam)) w->armed = false;
        } else {
          void (*fn)(void*) = w->on_ready;
          void* ctx = w->context;
          fn(ctx);
        }
      }
    }
  }
  --depth;

  if (queue.empty()) return false;
  *msg = queue.front();
  queue.pop_front();
  return true;
}

int MessageCount() { return static_cast<int>(queue.size()); }

void RemoveWindowEvents(HWND hwnd) {
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->hwnd == hwnd)
      it = queue.erase(it);
    else
      ++it;
  }
  for (auto it = watches.begin(); it != watches.end();) {
    if (it->is_socket && it->hwnd == hwnd)
      it = watches.erase(it);
    else
      ++it;
  }
}

void ResetEventLoop() {
  queue.clear();
  watches.clear();
  queue_limit = 8;
  tick_source = nullptr;
  rearmed_fd = -1;
  direct_passes = 0;
}
