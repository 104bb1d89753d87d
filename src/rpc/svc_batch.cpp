// The serving of a batch and the hooks at its end.
#include "rpc/svc_batch.hpp"

namespace {

struct hook_table {
  svc_batch_hook hooks[SVC_BATCH_HOOKS];
  uint16_t count;

  bool add(svc_batch_hook hook) {
    for (uint16_t i = 0; i < count; ++i) {
      if (hooks[i] == hook) return true;
    }
    if (count >= SVC_BATCH_HOOKS) return false;
    hooks[count++] = hook;
    return true;
  }
  void run() const {
    for (uint16_t i = 0; i < count; ++i) hooks[i]();
  }
};

hook_table at_start;
hook_table at_end;
bool in_batch = false;
bool gathering = false;

// A call that does not decode is dropped and the next one served: the
// transport's status, not receive, says whether one is left.
void serve_taken(svc_transport* xprt) {
  while (xprt->ops->status(xprt) == XPRT_MOREREQS) serve_call(xprt);
}

}  // namespace

uint16_t svc_serve_batch(svc_transport* xprt) {
  uint16_t taken = xprt->ops->take(xprt);
  if (taken == 0) return 0;
  in_batch = true;
  gathering = false;
  at_start.run();
  serve_taken(xprt);
  while (gathering && xprt->ops->gather != nullptr) {
    uint16_t more = xprt->ops->gather(xprt);
    if (more == 0) break;
    taken = static_cast<uint16_t>(taken + more);
    serve_taken(xprt);
  }
  at_end.run();
  in_batch = false;
  xprt->ops->flush(xprt);
  return taken;
}

bool svc_in_batch() { return in_batch; }

void svc_gather_batch() {
  if (in_batch) gathering = true;
}

bool svc_at_batch_start(svc_batch_hook hook) { return at_start.add(hook); }

bool svc_at_batch_end(svc_batch_hook hook) { return at_end.add(hook); }

svc_reply_mark svc_mark_reply(const svc_transport* xprt) {
  return {const_cast<svc_transport*>(xprt), xprt->batch_call};
}

bool_t svc_replace_reply(const svc_reply_mark& mark, xdrproc result_proc, void* result) {
  svc_transport* xprt = mark.transport;
  uint16_t in_hand = xprt->batch_call;
  xprt->batch_call = mark.call;
  bool_t built = send_reply(xprt, result_proc, result);
  xprt->batch_call = in_hand;
  return built;
}
