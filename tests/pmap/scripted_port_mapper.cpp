// The scripted port mapper: a host UDP socket on 127.0.0.1:111 and a thread
// that answers each call by the script.
#include "scripted_port_mapper.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "rpc/wire.hpp"

namespace pmap_test {

namespace {

using wire::unit_at;

}  // namespace

// The serving thread and the test's thread share this: lock guards calls and sets, while how, fd
// and bound are written only before the thread starts.
struct ScriptedPortMapper::state {
  script how;
  int fd = -1;
  bool bound = false;
  std::atomic<bool> stop{false};
  std::thread thread;
  mutable std::mutex lock;
  std::vector<seen_call> calls;
  int sets = 0;

  // A null result sends the 24-byte header alone; otherwise one more unit makes 28 bytes.
  void answer(const sockaddr_in& to, uint32_t xid, const uint32_t* result) {
    std::vector<uint8_t> out;
    for (uint32_t v : {xid, 1u, 0u, 0u, 0u, 0u}) wire::put(out, v);  // accepted, AUTH_NULL, SUCCESS
    if (result != nullptr) wire::put(out, *result);
    ::sendto(fd, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  void serve() {
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      // The 20 ms timeout lets the loop see stop even when no call arrives.
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t in[512];
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      ssize_t n = ::recvfrom(fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n < 40) continue;  // the header with AUTH_NULL credential and verifier
      uint32_t xid = unit_at(in);
      seen_call c{unit_at(in + 20), 0, 0, 0, 0};
      // Four argument units follow the 40-byte header; a shorter call keeps zeros for them.
      if (n >= 56) c = {c.procedure, unit_at(in + 40), unit_at(in + 44), unit_at(in + 48), unit_at(in + 52)};
      bool first_set = false;
      {
        std::lock_guard<std::mutex> hold(lock);
        // sets counts procedure 1 only, so a resent SET is the second and gets its answer.
        first_set = c.procedure == 1 && ++sets == 1;
        // Recorded before the drop below, so a SET left unanswered still shows in calls().
        calls.push_back(c);
      }
      if (first_set && how.drop_first_set) continue;
      uint32_t result = c.procedure == 1 ? how.set_answer : c.procedure == 3 ? how.getport_answer : 1;
      uint32_t nothing = 0;
      // With xid 7, the caller first receives a zero result under 1007, then the real answer under
      // 7.
      if (how.stray_before_each) answer(from, xid + 1000, &nothing);
      answer(from, xid, c.procedure != 0 ? &result : nullptr);
    }
  }
};

ScriptedPortMapper::ScriptedPortMapper(script how) : state_(std::make_unique<state>()) {
  state_->how = how;
  state_->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(111);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  state_->bound = ::bind(state_->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  // Started last because serve() reads how and fd at once.
  state_->thread = std::thread([s = state_.get()] { s->serve(); });
}

ScriptedPortMapper::~ScriptedPortMapper() {
  // The thread must be joined before fd is closed, or it could poll a descriptor number already
  // reused.
  state_->stop = true;
  state_->thread.join();
  ::close(state_->fd);
}

bool ScriptedPortMapper::bound() const { return state_->bound; }

// Returns a copy, since the thread may still be appending.
std::vector<seen_call> ScriptedPortMapper::calls() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->calls;
}

}  // namespace pmap_test
