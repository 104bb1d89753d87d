// Stream sockets' announcements. The event loop polls a socket only for what
// may be announced now (its mask), so a socket whose data nobody takes, or
// whose peer is gone and told, never wakes the loop; an announcement the
// full queue refused stays armed and is made on a later pass.
#include "platform/winsock/stream_select.hpp"

#include "platform/winsock/host_net.hpp"
#include "platform/winsock/winsock.hpp"

namespace winsock {

namespace {

uint8_t poll_mask(const socket_entry& e) {
  const stream_selection& s = e.selection;
  uint8_t mask = 0;
  if (e.kind == socket_kind::listening) {
    if (s.input_armed && (s.events & FD_ACCEPT) != 0) mask |= SOCKET_READABLE;
  } else if (e.kind == socket_kind::connected) {
    if (s.input_armed && !s.close_told && (s.events & (FD_READ | FD_CLOSE)) != 0)
      mask |= SOCKET_READABLE;
    if (s.write_armed && (s.events & FD_WRITE) != 0) mask |= SOCKET_WRITABLE;
  }
  return mask;
}

void update(socket_entry& e) { SetSocketMask(e.fd, poll_mask(e)); }

// Announces event with error in the high half. An event that is not
// selected counts as made, so that its readiness stops being looked for.
bool announce(const socket_entry& e, uint32_t event, int16_t error) {
  if ((e.selection.events & event) == 0) return true;
  return PostSocketMessage(e.fd, event | static_cast<uint32_t>(static_cast<uint16_t>(error)) << 16);
}

// A connected socket turned readable: data waits (FD_READ), or the peer has
// closed or reset with nothing left to read (FD_CLOSE).
void input_ready(socket_entry& e) {
  stream_selection& s = e.selection;
  if (e.pending_error == 0) {
    switch (host_stream_peek(e.fd)) {
      case stream_state::data:
        if (announce(e, FD_READ, 0)) s.input_armed = false;
        return;
      case stream_state::empty:
        return;
      case stream_state::end:
        if (announce(e, FD_CLOSE, 0)) s.close_told = true;
        return;
      case stream_state::failed:
        e.pending_error = host_last_error();
        break;
    }
  }
  if (announce(e, FD_CLOSE, e.pending_error)) s.close_told = true;
}

void stream_ready(void* context, uint8_t ready) {
  socket_entry& e = *static_cast<socket_entry*>(context);
  stream_selection& s = e.selection;
  if ((ready & SOCKET_WRITABLE) != 0 && s.write_armed && announce(e, FD_WRITE, 0))
    s.write_armed = false;
  if ((ready & SOCKET_READABLE) != 0 && s.input_armed) {
    if (e.kind == socket_kind::listening) {
      if (announce(e, FD_ACCEPT, 0)) s.input_armed = false;
    } else {
      input_ready(e);
    }
  }
  update(e);
}

}  // namespace

void select_stream(socket_entry& e, HWND hwnd, uint16_t message, uint32_t events) {
  stream_selection& s = e.selection;
  s.events = events;
  if (events == 0) {
    UnregisterSocketEvent(e.fd);
    return;
  }
  s.hwnd = hwnd;
  s.message = message;
  s.input_armed = true;
  s.write_armed = e.kind == socket_kind::connected;
  RegisterSocketHandler(e.fd, hwnd, message, e.handle, poll_mask(e), stream_ready, &e);
}

void inherit_selection(socket_entry& accepted, const socket_entry& listener) {
  const stream_selection& s = listener.selection;
  if (s.events != 0) select_stream(accepted, s.hwnd, s.message, s.events);
}

void rearm_input(socket_entry& e) {
  e.selection.input_armed = true;
  update(e);
}

void rearm_write(socket_entry& e) {
  e.selection.write_armed = true;
  update(e);
}

}  // namespace winsock
