// The two clients of the end-to-end runs.
#include "clients.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "source_address.hpp"

// Exported by libnfs, not declared by its headers.
extern "C" {
// These prototypes are written by hand, and with C linkage a wrong parameter type would still
// link, so they must match the library exactly. The addresses are plain char*, which is why
// callers pass writable buffers.
struct rpc_context* rpc_init_udp_context(void);
int rpc_bind_udp(struct rpc_context* rpc, char* addr, int port);
int rpc_set_udp_destination(struct rpc_context* rpc, char* addr, int port, int is_broadcast);
}

namespace e2e {

namespace {

// The state of one call in flight. It lives on the stack of the function that waits, and libnfs
// holds a pointer to it, so the call must have completed or its context be destroyed before that
// function returns. `read` must be set before the call is queued, because completed() dereferences
// it on success.
struct Pending {
  bool done = false;
  int status = 0;
  std::string error;
  const LibnfsClient::Read* read = nullptr;
};

// What `data` is depends on the status: the decoded result on success, a C string on an error,
// otherwise nothing that is used. The result belongs to libnfs, so a reader copies what it wants
// during the callback. An empty reader is skipped, which open_tcp() relies on.
void completed(rpc_context*, int status, void* data, void* private_data) {
  auto* p = static_cast<Pending*>(private_data);
  p->done = true;
  p->status = status;
  if (status == RPC_STATUS_SUCCESS) {
    if (*p->read) (*p->read)(data);
  } else if (status == RPC_STATUS_ERROR && data != nullptr) {
    p->error = static_cast<const char*>(data);
  } else {
    p->error = status == RPC_STATUS_CANCEL ? "cancelled" : "rpc status " + std::to_string(status);
  }
}

// The steady clock keeps deadlines right when the wall clock is set during a run.
long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// IP protocol numbers, as the port mapper expects them: 6 is TCP, 17 is UDP.
uint32_t run_protocol() { return over_tcp() ? 6 : 17; }

LibnfsClient::LibnfsClient(const std::string& local_address) : local_address_(local_address) {}

// The map's keys work as ports for drop(): over TCP they are ports, and over UDP drop() turns any
// port into the one key, 0. Each round therefore erases an entry and the loop ends.
LibnfsClient::~LibnfsClient() {
  while (!contexts_.empty()) drop(contexts_.begin()->first);
}

// Binds to port 0, so the system picks a free port on the local address. No destination is set
// here; call() sets it each time.
rpc_context* LibnfsClient::open_udp() {
  rpc_context* rpc = rpc_init_udp_context();
  if (rpc == nullptr) {
    error_ = "rpc_init_udp_context failed";
    return nullptr;
  }
  if (rpc_bind_udp(rpc, local_address_.data(), 0) != 0) {
    error_ = std::string("rpc_bind_udp: ") + rpc_get_error(rpc);
    rpc_destroy_context(rpc);
    return nullptr;
  }
  return rpc;
}

// Connects and waits up to 3 seconds for the outcome. Each failure after the connect is queued
// destroys the context before returning, while `connecting` and `none` still exist for the
// callback.
rpc_context* LibnfsClient::open_tcp(int port) {
  rpc_context* rpc = rpc_init_context();
  if (rpc == nullptr) {
    error_ = "rpc_init_context failed";
    return nullptr;
  }
  Pending connecting;
  LibnfsClient::Read none;
  connecting.read = &none;
  SourceAddress from(local_address_);
  if (rpc_connect_async(rpc, "127.0.0.1", port, completed, &connecting) != 0) {
    error_ = std::string("rpc_connect_async: ") + rpc_get_error(rpc);
    rpc_destroy_context(rpc);
    return nullptr;
  }
  // Three checks are needed: serve_until() also returns true at the deadline, and a connect that
  // completed may have completed with an error.
  if (!serve_until(rpc, &connecting.done, now_ms() + 3000) || !connecting.done ||
      connecting.status != RPC_STATUS_SUCCESS) {
    error_ = "connecting to port " + std::to_string(port) + ": " +
             (connecting.done ? connecting.error : std::string("timeout"));
    rpc_destroy_context(rpc);
    return nullptr;
  }
  return rpc;
}

rpc_context* LibnfsClient::context(int port) {
  // Over UDP one context serves every port under key 0; over TCP each port has its own connection,
  // so calls to 1058 and 2049 keep two entries.
  int key = over_tcp() ? port : 0;
  auto it = contexts_.find(key);
  if (it != contexts_.end()) {
    // Between calls nothing is due on a connection: one that is readable was
    // closed by the server (a restart, an idle connection let go), and a
    // client reconnects, as the kernel's does.
    pollfd pfd{rpc_get_fd(it->second), POLLIN, 0};
    if (!over_tcp() || poll(&pfd, 1, 0) == 0) return it->second;
    drop(port);
  }
  rpc_context* rpc = over_tcp() ? open_tcp(port) : open_udp();
  if (rpc == nullptr) return nullptr;
  // A negative uid_ leaves libnfs's default credential in place. Otherwise each new context gets
  // the chosen one, so it survives a reconnect.
  if (uid_ >= 0) {
    rpc_set_uid(rpc, uid_);
    rpc_set_gid(rpc, gid_);
  }
  contexts_[key] = rpc;
  return rpc;
}

void LibnfsClient::drop(int port) {
  auto it = contexts_.find(over_tcp() ? port : 0);
  if (it == contexts_.end()) return;
  rpc_destroy_context(it->second);  // cancels what is pending while it still exists
  contexts_.erase(it);
}

// Changes the contexts already open and keeps the numbers for those that context() opens later.
void LibnfsClient::set_credential(int uid, int gid) {
  uid_ = uid;
  gid_ = gid;
  for (auto& [port, rpc] : contexts_) {
    rpc_set_uid(rpc, uid);
    rpc_set_gid(rpc, gid);
  }
}

// Returns false only when rpc_service() fails. True does not mean the call is done: the deadline
// or a failed poll also gives true, so callers must look at *done themselves.
bool LibnfsClient::serve_until(rpc_context* rpc, const bool* done, long long deadline) {
  // A reconnect that libnfs makes by itself comes from the same address.
  SourceAddress from(local_address_);
  while (!*done) {
    long long left = deadline - now_ms();
    if (left <= 0) return true;
    // The descriptor and events are asked for again in each round, since a reconnect can change
    // the first and queued output the second.
    pollfd pfd{rpc_get_fd(rpc), static_cast<short>(rpc_which_events(rpc)), 0};
    // Waits at most 100 ms at a time, so rpc_service() also runs while nothing arrives; with 40 ms
    // left it waits only 40.
    int n = poll(&pfd, 1, static_cast<int>(left < 100 ? left : 100));
    if (n < 0) return true;
    if (rpc_service(rpc, n > 0 ? pfd.revents : 0) < 0) {
      if (!*done) error_ = std::string("rpc_service: ") + rpc_get_error(rpc);
      return false;
    }
  }
  return true;
}

// Runs one call to its end: get a context, queue the call through `start`, serve the socket until
// completed() has run. True means that a reply came and was decoded, not that the server granted
// the request: a refused mount returns true with its status in the result.
bool LibnfsClient::call(int port, const Start& start, const Read& read, int timeout_ms) {
  error_.clear();
  rpc_context* rpc = context(port);
  if (rpc == nullptr) return false;
  char server[] = "127.0.0.1";
  // The UDP context is shared between ports, so the destination must be set before every call.
  if (!over_tcp() && rpc_set_udp_destination(rpc, server, port, 0) != 0) {
    error_ = std::string("rpc_set_udp_destination: ") + rpc_get_error(rpc);
    return false;
  }
  Pending pending;
  pending.read = &read;
  if (start(rpc, completed, &pending) != 0) {
    error_ = std::string("queueing the call: ") + rpc_get_error(rpc);
    return false;
  }
  bool intact = serve_until(rpc, &pending.done, now_ms() + timeout_ms);
  // Copied before drop(), because cancelling the pending call runs completed(), which sets
  // pending.done and would make a timeout look like an answer.
  bool answered = pending.done;
  if (!answered || !intact) {
    // No answer, or a connection the server closed: start over with a fresh
    // context, so that no late reply of this call is taken for the next one.
    // The pending call is cancelled while `pending` still exists.
    drop(port);
    if (!answered) {
      if (error_.empty()) error_ = "timeout";
      return false;
    }
  }
  if (pending.status != RPC_STATUS_SUCCESS) {
    error_ = pending.error;
    return false;
  }
  return true;
}

// A program that is not registered is no failure: the call returns true and *port is 0. The
// mapping asked for is that of the run's own transport.
bool LibnfsClient::getport(uint32_t program, uint32_t version, uint32_t* port) {
  return call(
      kPmapPort,
      [&](rpc_context* rpc, rpc_cb cb, void* p) {
        return rpc_pmap2_getport_async(rpc, static_cast<int>(program), static_cast<int>(version),
                                       static_cast<int>(run_protocol()), cb, p);
      },
      [&](void* data) { *port = *static_cast<uint32_t*>(data); });
}

// *status is written only when a reply arrives, and *handle only when the mount is granted, so
// callers should initialise both.
bool LibnfsClient::mnt(const std::string& path, int* status, std::string* handle) {
  std::string text = path;
  return call(
      kMountPort,
      [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_mount1_mnt_async(rpc, cb, text.data(), p); },
      [&](void* data) {
        auto* r = static_cast<mountres1*>(data);
        *status = r->fhs_status;
        if (r->fhs_status == MNT1_OK && handle != nullptr) {
          // The handle is binary and may contain zero bytes, hence the explicit length.
          handle->assign(r->mountres1_u.mountinfo.fhandle, FHSIZE2);
        }
      });
}

// The reply carries no status, so true says only that the server answered.
bool LibnfsClient::umnt(const std::string& path) {
  std::string text = path;
  return call(
      kMountPort,
      [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_mount1_umnt_async(rpc, cb, text.data(), p); },
      [](void*) {});
}

bool LibnfsClient::dump(std::vector<std::pair<std::string, std::string>>* mounts) {
  mounts->clear();
  return call(
      kMountPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_mount1_dump_async(rpc, cb, p); },
      [&](void* data) {
        // `data` points to the head pointer of the list, not to its first node, so the first read
        // is at offset 0 and an empty list ends the loop at once.
        for (auto* b = field<mountbody*>(data, 0); b != nullptr;
             b = field<mountbody*>(b, offsetof(mountbody, ml_next))) {
          mounts->emplace_back(field<char*>(b, offsetof(mountbody, ml_hostname)),
                               field<char*>(b, offsetof(mountbody, ml_directory)));
        }
      });
}

// The two vectors run in parallel: group_counts[i] belongs to dirs[i], and is 0 for an export
// without groups. group_counts may be null.
bool LibnfsClient::exports(std::vector<std::string>* dirs, std::vector<int>* group_counts) {
  dirs->clear();
  if (group_counts) group_counts->clear();
  return call(
      kMountPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_mount1_export_async(rpc, cb, p); },
      [&](void* data) {
        for (auto* e = field<exportnode*>(data, 0); e != nullptr;
             e = field<exportnode*>(e, offsetof(exportnode, ex_next))) {
          dirs->push_back(field<char*>(e, offsetof(exportnode, ex_dir)));
          int n = 0;
          for (auto* g = field<groupnode*>(e, offsetof(exportnode, ex_groups)); g != nullptr;
               g = field<groupnode*>(g, offsetof(groupnode, gr_next))) {
            ++n;
          }
          if (group_counts) group_counts->push_back(n);
        }
      });
}

// A stream client opens nothing here; clean_stream() connects on first use of a port. If a
// datagram socket cannot be bound, fd_ stays -1 and later exchanges return no reply.
RawClient::RawClient(const std::string& local_address, bool stream)
    : local_address_(local_address), stream_(stream) {
  if (stream_) return;
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, local_address.c_str(), &a.sin_addr);
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

// Most significant byte first, as XDR requires: 100003 (0x000186A3) becomes 00 01 86 A3.
void put_unit(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// Pads the whole vector, not just the data, to a multiple of 4, so `out` must be aligned on entry:
// 3 bytes added to 8 give 11, then one zero makes 12. No length is written.
void put_opaque(std::vector<uint8_t>* out, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + n);
  while (out->size() % 4 != 0) out->push_back(0);
}

void put_string(std::vector<uint8_t>* out, const std::string& s) {
  put_unit(out, static_cast<uint32_t>(s.size()));
  put_opaque(out, s.data(), s.size());
}

// Past the end it yields all ones instead of reading, which a caller cannot tell from a real
// 0xFFFFFFFF.
uint32_t get_unit(const std::vector<uint8_t>& in, size_t at) {
  if (at + 4 > in.size()) return 0xFFFFFFFF;
  return uint32_t{in[at]} << 24 | uint32_t{in[at + 1]} << 16 | uint32_t{in[at + 2]} << 8 | in[at + 3];
}

// The second and third units are message type 0 (call) and RPC version 2. The credential is built
// apart because its length goes before it. It takes 24 bytes, so the whole header is 64 and the
// arguments start there.
std::vector<uint8_t> RawClient::call_header(uint32_t xid, uint32_t program, uint32_t version,
                                            uint32_t procedure, uint32_t uid, uint32_t gid) {
  std::vector<uint8_t> out;
  for (uint32_t v : {xid, 0u, 2u, program, version, procedure}) put_unit(&out, v);
  std::vector<uint8_t> cred;
  put_unit(&cred, 0);  // stamp
  put_string(&cred, "e2e");
  put_unit(&cred, uid);
  put_unit(&cred, gid);
  put_unit(&cred, 0);  // no further groups
  put_unit(&out, 1);   // AUTH_UNIX
  put_unit(&out, static_cast<uint32_t>(cred.size()));
  out.insert(out.end(), cred.begin(), cred.end());
  put_unit(&out, 0);  // AUTH_NULL verifier
  put_unit(&out, 0);
  return out;
}

// Under 12 bytes there is no reply status to read, and the reply comes back without `received`
// set. For a denied message the body starts at byte 12, right after that status.
RawReply parse_reply(const std::vector<uint8_t>& in) {
  RawReply reply;
  if (in.size() < 12) return reply;
  reply.received = true;
  reply.xid = get_unit(in, 0);
  reply.reply_stat = get_unit(in, 8);
  size_t at = 12;
  if (reply.reply_stat == 0) {
    uint32_t verf_len = get_unit(in, at + 4);
    // Skips the verifier's flavor and length and its bytes rounded up to 4. With an empty verifier
    // the accept status is at 20 and the body at 24. In a reply cut off at 12 bytes the length
    // reads as all ones, the sum wraps to 0, and the check below leaves the body empty.
    at += 8 + ((verf_len + 3) & ~3u);
    reply.accept_stat = get_unit(in, at);
    at += 4;
  }
  if (at <= in.size()) reply.body.assign(in.begin() + static_cast<long>(at), in.end());
  return reply;
}

RawReply RawClient::exchange(int port, const std::vector<uint8_t>& message, int timeout_ms) {
  return stream_ ? exchange_record(port, message, timeout_ms) : exchange_datagram(port, message, timeout_ms);
}

RawReply RawClient::exchange_datagram(int port, const std::vector<uint8_t>& datagram, int timeout_ms) {
  std::vector<RawReply> replies = exchange_datagrams(port, {datagram}, timeout_ms);
  return replies.empty() ? RawReply{} : replies[0];
}

// Sends everything first, then collects replies in order of arrival without matching xids. The
// timeout applies to each wait, so three datagrams at 500 ms can take 1.5 seconds. The result may
// be shorter than the input.
std::vector<RawReply> RawClient::exchange_datagrams(int port, const std::vector<std::vector<uint8_t>>& datagrams,
                                                    int timeout_ms) {
  std::vector<RawReply> replies;
  if (fd_ < 0) return replies;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Drop anything left from an earlier exchange.
  uint8_t buf[65536];
  // Zero counts as received, since an empty datagram is valid; only -1, nothing left, ends the
  // loop.
  while (recv(fd_, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
  }
  for (const auto& d : datagrams) {
    if (sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return replies;
  }
  while (replies.size() < datagrams.size()) {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) break;
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 12) break;
    replies.push_back(parse_reply(std::vector<uint8_t>(buf, buf + n)));
  }
  return replies;
}

// The stream stays owned by streams_, and the pointer holds until that entry is reset. After a
// failed connect the entry is empty, null is returned, and the next use tries again.
test_support::stream_client* RawClient::clean_stream(int port) {
  std::unique_ptr<test_support::stream_client>& stream = streams_[port];
  // A connection holding a late reply, or closed by the server, is no clean
  // start: a new one is.
  if (stream && stream->readable()) stream.reset();
  if (!stream) {
    stream = std::make_unique<test_support::stream_client>();
    if (!stream->connect(static_cast<uint16_t>(port), local_address_)) stream.reset();
  }
  return stream.get();
}

RawReply RawClient::exchange_record(int port, const std::vector<uint8_t>& record, int timeout_ms) {
  test_support::stream_client* stream = clean_stream(port);
  if (stream == nullptr) return {};
  std::vector<uint8_t> reply;
  if (!stream->write(test_support::stream_client::frame(record)) ||
      !stream->read_record(&reply, timeout_ms)) {
    // Without this, a reply arriving after the timeout could be read as the answer to the next
    // message.
    streams_[port].reset();
    return {};
  }
  return parse_reply(reply);
}

// Over a stream all records go out in one write, each framed on its own, so the server can find
// several waiting at once. Reading stops at the first reply that fails to come, so the size of the
// result tells how many did.
std::vector<RawReply> RawClient::exchange_all(int port, const std::vector<std::vector<uint8_t>>& messages,
                                              int timeout_ms) {
  std::vector<RawReply> replies;
  if (stream_) {
    test_support::stream_client* stream = clean_stream(port);
    if (stream == nullptr) return replies;
    std::vector<uint8_t> all;
    for (const auto& m : messages) {
      std::vector<uint8_t> framed = test_support::stream_client::frame(m);
      all.insert(all.end(), framed.begin(), framed.end());
    }
    if (!stream->write(all)) return replies;
    for (size_t i = 0; i < messages.size(); ++i) {
      std::vector<uint8_t> reply;
      if (!stream->read_record(&reply, timeout_ms)) break;
      replies.push_back(parse_reply(reply));
    }
    return replies;
  }
  return exchange_datagrams(port, messages, timeout_ms);
}

uint32_t RawClient::fresh_xid() {
  // One counter for all clients in the process, so two clients do not repeat each other's xids;
  // the first one given out is 0x5a000001.
  static uint32_t next_xid = 0x5a000000;
  return ++next_xid;
}

// `args` must already be XDR-encoded, as it is appended unchanged after the header. The reply's
// xid is not compared with the one sent.
RawReply RawClient::call(int port, uint32_t program, uint32_t version, uint32_t procedure,
                         const std::vector<uint8_t>& args, int timeout_ms) {
  std::vector<uint8_t> datagram = call_header(fresh_xid(), program, version, procedure);
  datagram.insert(datagram.end(), args.begin(), args.end());
  return exchange(port, datagram, timeout_ms);
}

}  // namespace e2e
