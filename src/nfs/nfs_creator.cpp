// The creator's write windows: a small table of (file number, creator's
// address, time of the last use), aged by the tick count.
#include "nfs/nfs_creator.hpp"

#include "platform/windows/event_loop.hpp"

namespace {

struct creator_window {
  bool open;
  uint32_t object_id;
  uint32_t client;  // source address, network order
  uint32_t last_tick;
};

creator_window windows[CREATOR_WINDOWS];

uint32_t caller_of(const svc_request* request) {
  return request->transport != nullptr ? request->transport->remote_address.sin_addr.s_addr : 0;
}

bool expired(const creator_window& w, uint32_t now) {
  return !w.open || now - w.last_tick > CREATOR_WINDOW_MS;
}

}  // namespace

void open_creator_window(uint32_t object_id, const svc_request* request) {
  if (request == nullptr) return;
  uint32_t now = GetTickCount();
  uint32_t client = caller_of(request);
  // The file's own window, else a closed or expired one, else the one of
  // this machine's windows idle longest: a live window of another machine
  // is never taken, so no machine's CREATEs close another's.
  creator_window* slot = nullptr;
  for (creator_window& w : windows) {
    if (w.open && w.object_id == object_id) {
      slot = &w;
      break;
    }
    if (slot != nullptr && expired(*slot, now)) continue;
    if (expired(w, now)) {
      slot = &w;
    } else if (w.client == client && (slot == nullptr || now - w.last_tick > now - slot->last_tick)) {
      slot = &w;
    }
  }
  if (slot == nullptr) return;  // every window is another machine's: the file is simply read-only
  *slot = {true, object_id, client, now};
}

bool in_creator_window(uint32_t object_id, const svc_request* request) {
  if (request == nullptr) return false;
  uint32_t now = GetTickCount();
  for (creator_window& w : windows) {
    if (!w.open || w.object_id != object_id) continue;
    if (expired(w, now)) {
      w.open = false;
      return false;
    }
    if (w.client != caller_of(request)) return false;
    w.last_tick = now;
    return true;
  }
  return false;
}

void close_creator_window(uint32_t object_id) {
  for (creator_window& w : windows) {
    if (w.object_id == object_id) w.open = false;
  }
}
