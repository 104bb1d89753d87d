// The server in this process; see inproc_server.hpp.
#include "inproc/inproc_server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "common/memory.hpp"
#include "dosfs/dosfs.hpp"
#include "e2e/netns.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "inproc/loopback_client.hpp"
#include "mount/mount_service.hpp"
#include "nfs/nfs_service.hpp"
#include "platform/windows/event_loop.hpp"
#include "pmap/pmap_service.hpp"
#include "rpc/pmap_table.hpp"
#include "rpc/record_marking.hpp"
#include "rpc/svc.hpp"
#include "shell/switches.hpp"
#include "support/temp_drive.hpp"
#include "support/trace_capture.hpp"

namespace inproc {

namespace {

const char kExports[] =
    "# drives of the in-process server\n"
    "C:\\\n"
    "D:\\ 127.0.0.1 (RO) 127.0.0.2\n"
    "C:/SUB 127.0.0.3\n"
    "D:\\PUB 127.0.0.3 (RO) 127.0.0.4 (ro)\n";

const char kOutsideFile[] = "outside/SECRET.TXT";

std::unique_ptr<temp_drive> the_drive;
// Kept to the end of the process: the log window must outlive nothing else.
TraceCapture* the_trace = nullptr;
loopback_clients clients;
winsock::SOCKET sockets[3];
uint32_t floor_blocks = 0;  // after everything reset releases is released
uint32_t blocks_after_reset = 0;
std::string outside_snapshot;

uint32_t now_ms = 1;
uint32_t ticks() { return now_ms; }

// The services' messages, as the shell numbers them (pmap, NFS, mount).
constexpr uint16_t kServiceMessages[] = {0x5014, 0x5015, 0x5016};
// Announcements served in one serve_events before the loop counts as never
// going quiet: far more than a thousand connections bring.
constexpr int kMostEvents = 200000;

struct stream_client {
  loopback_stream stream;
  bool reads_while_sending = true;
  wire::record_reader replies;
  // Takes what waits on the connection into the reply reader.
  void take_waiting() {
    std::vector<uint8_t> in;
    stream.read_waiting(&in);
    replies.add(in.data(), in.size());
  }
};
std::vector<std::unique_ptr<stream_client>> streams;
bool streams_used = false;  // since the last reset

stream_client* stream_of(int c) {
  if (c < 0 || static_cast<size_t>(c) >= streams.size()) return nullptr;
  return streams[static_cast<size_t>(c)].get();
}

bool populate() {
  const temp_drive& d = *the_drive;
  d.write_file("c/README.TXT", "hello from C\n");
  d.write_file("c/DATA.BIN", data_file_bytes(kDataFileSize));
  d.make_dir("c/SUB");
  d.write_file("c/SUB/INNER.TXT", "inner\n");
  d.make_dir("c/SUB/DEEP");
  d.write_file("c/SUB/DEEP/LEAF.TXT", "leaf\n");
  d.make_dir("c/EMPTY");
  d.write_file("c/RO.TXT", "read only\n");
  if (chmod(d.host("c/RO.TXT").c_str(), 0444) != 0) return false;
  d.write_file("c/HIDDEN.SYS", "hidden\n");
  d.set_dos_attrib("c/HIDDEN.SYS", "0x06");
  // A directory whose listing takes several replies: long names, some of
  // the longest a client may send.
  d.make_dir("c/BIG");
  for (int i = 0; i < 60; ++i) {
    std::string name = std::string(i % 10 == 0 ? 250 : 120, static_cast<char>('A' + i % 26)) +
                       std::to_string(i) + ".TXT";
    d.write_file("c/BIG/" + name, "");
  }
  d.write_file("d/DOC.TXT", "on d\n");
  d.make_dir("d/ARCHIVE");
  d.write_file("d/ARCHIVE/KEY.TXT", kSecretOfD);
  std::error_code ec;
  std::filesystem::create_directory_symlink("../outside", d.host("c/LINK"), ec);
  if (ec) return false;
  // Host links from D:\PUB into the part of D: its clients may not read.
  d.make_dir("d/PUB");
  d.write_file("d/PUB/NOTE.TXT", "a note in PUB\n");
  const std::pair<std::string, std::string> links[] = {
      {"../ARCHIVE/KEY.TXT", "LKEY"},
      {"../ARCHIVE", "LARCH"},
      {d.host("d/ARCHIVE/KEY.TXT"), "LABS"},
      {d.host("d/ARCHIVE"), "LABSDIR"},
      {"NOTE.TXT", "LNOTE"},
  };
  for (const auto& [target, name] : links) {
    std::filesystem::create_symlink(target, d.host("d/PUB/" + name), ec);
    if (ec) return false;
  }
  // Every entry gets the same old time, so that a change a request makes,
  // however soon, gives it another (see fingerprint()).
  const timespec old_time[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  for (const std::string& top : {d.c(), d.d()}) {
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      utimensat(AT_FDCWD, it->path().c_str(), old_time, AT_SYMLINK_NOFOLLOW);
    }
    utimensat(AT_FDCWD, top.c_str(), old_time, AT_SYMLINK_NOFOLLOW);
  }
  return !ec;
}

// Every directory below dir writable again (a client may have made one
// read-only), so that its contents can be removed.
void unlock_tree(const std::filesystem::path& dir) {
  std::error_code ec;
  chmod(dir.c_str(), 0755);
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
}

// What the drives hold, to the nanosecond of each change: the entries'
// names, kinds, modes, sizes, inode numbers and change and modification
// times. Equal fingerprints mean no request changed anything, so the drives
// need no restoring (which costs more than the look).
std::string fingerprint_of(const std::vector<std::string>& tops) {
  std::string out;
  std::error_code ec;
  for (const std::string& top : tops) {
    struct stat st;
    if (lstat(top.c_str(), &st) == 0) {
      out += top + ' ' + std::to_string(st.st_mtim.tv_nsec) + ' ' + std::to_string(st.st_ctim.tv_nsec) + '\n';
    }
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (lstat(it->path().c_str(), &st) != 0) continue;
      out += it->path().string();
      for (long long v : {static_cast<long long>(st.st_mode), static_cast<long long>(st.st_size),
                          static_cast<long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
                          static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
                          static_cast<long long>(st.st_ctim.tv_nsec)}) {
        out += ' ' + std::to_string(v);
      }
      out += '\n';
    }
  }
  return out;
}
std::string fingerprint() { return fingerprint_of({the_drive->c(), the_drive->d()}); }
std::string populated_fingerprint;

bool empty_drive(const std::string& dir) {
  unlock_tree(dir);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::filesystem::remove_all(e.path(), ec);
    if (ec) return false;
  }
  return !ec;
}

bool load_tree(std::string* why) {
  if (tree_init() != 0) {
    *why = "tree_init failed";
    return false;
  }
  // The exports file is read from the working directory, which is the
  // base of the drives only while it is read.
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(the_drive->base().c_str()) != 0) {
    *why = "cannot enter the drives' directory";
    return false;
  }
  int16_t status = read_exports();
  if (chdir(previous) != 0 || status != 0) {
    *why = "read_exports failed";
    return false;
  }
  return true;
}

// The mappings the services enter as they start, over UDP and TCP.
void enter_service_mappings() {
  for (uint32_t protocol : {17u, 6u}) {
    pmap_set(PMAP_PROG, PMAP_VERS, protocol, PMAP_PORT);
    pmap_set(MOUNTPROG, MOUNTVERS, protocol, MOUNT_PORT);
    pmap_set(NFS_PROGRAM, NFS_VERSION, protocol, NFS_PORT);
  }
}

// Releases what the services keep between requests; what is left is the
// services' own permanent blocks.
void release_state() {
  mount_service_reset();
  free_exports();
  listings_end();
  tree_free();
  pmap_clear();
}

bool outside_untouched(std::string* why) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(the_drive->base(), ec)) {
    std::string name = e.path().filename().string();
    if (name != "c" && name != "d" && name != "outside" && name != "exports") {
      *why = "a request made " + name + " beside the drives";
      return false;
    }
  }
  if (the_drive->snapshot("outside") != outside_snapshot) {
    *why = "a request changed the directory beside the drives";
    return false;
  }
  return true;
}

bool bring_up(std::string* why);

const uint32_t kPrograms[3][2] = {{PMAP_PROG, PMAP_VERS}, {MOUNTPROG, MOUNTVERS}, {NFS_PROGRAM, NFS_VERSION}};

// A NULL call of the service's program, AUTH_NULL.
std::vector<uint8_t> null_call(service s) {
  std::vector<uint8_t> call(40, 0);
  auto put = [&](int unit, uint32_t v) {
    for (int i = 0; i < 4; ++i) call[static_cast<size_t>(unit * 4 + i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put(0, 0x4E554C4C);  // xid
  put(2, 2);           // RPC version; message type CALL is 0
  put(3, kPrograms[s][0]);
  put(4, kPrograms[s][1]);  // procedure 0, AUTH_NULL credential and verifier
  return call;
}
bool null_answered(const std::vector<uint8_t>& reply) {
  return reply.size() == 24 && reply[23] == 0 && reply[11] == 0;
}

// Waits for the server to close its end of every connection the clients
// closed; false with the count left in why. Those left are then closed by
// the sweep, so that the next run starts without them.
bool connections_gone(const char* after, std::string* why) {
  for (int pass = 0; pass < 200 && svctcp_connections() != 0; ++pass) serve_events(1);
  uint16_t left = svctcp_connections();
  if (left == 0) return true;
  *why = std::to_string(left) + " connections stayed open " + after;
  now_ms += SVC_TCP_IDLE_MS + SVC_TCP_STALL_MS + 1;
  sweep_connections();
  return false;
}

// Each service still answers a NULL call with SUCCESS over UDP, and over a
// new TCP connection when tcp: no earlier request left a transport unable to
// serve.
bool services_answer(bool tcp, std::string* why) {
  for (service s : {kPmap, kMount, kNfs}) {
    std::vector<uint8_t> call = null_call(s);
    std::vector<uint8_t> reply;
    if (!exchange(s, 0, call.data(), call.size(), &reply, 100) || !null_answered(reply)) {
      *why = "service on port " + std::to_string(service_port(s)) + " no longer answers NULL";
      return false;
    }
    if (!tcp) continue;
    int c = tcp_open(s, 0);
    bool answered = c >= 0 && tcp_exchange(c, call.data(), call.size(), &reply, 1000) && null_answered(reply);
    if (c >= 0) tcp_close(c);
    if (!answered) {
      *why = "service on TCP port " + std::to_string(service_port(s)) + " no longer answers NULL";
      return false;
    }
  }
  streams.clear();
  return !tcp || connections_gone("after the check's clients closed them", why);
}

}  // namespace

uint16_t service_port(service s) {
  switch (s) {
    case kPmap:
      return PMAP_PORT;
    case kMount:
      return MOUNT_PORT;
    default:
      return NFS_PORT;
  }
}

const temp_drive& drive() { return *the_drive; }

namespace {
bool holds(const std::vector<uint8_t>& bytes, const char* text) {
  size_t n = std::strlen(text);
  return std::search(bytes.begin(), bytes.end(), text, text + n) != bytes.end();
}
// Whether the host file holds text, read in pieces (a client may have made
// it as long as DOS allows, mostly a hole).
bool file_holds(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::string window;
  char piece[1 << 16];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    window.append(piece, static_cast<size_t>(in.gcount()));
    if (window.find(text) != std::string::npos) return true;
    window.erase(0, window.size() > text.size() ? window.size() - text.size() : 0);
  }
  return false;
}
// Whether a file that 127.0.0.3 and 127.0.0.4 may read holds text (a client
// may have moved or written it there): one on C: or in D:\PUB, a file itself,
// not a host link to one.
bool readable_copy_holds(const char* text) {
  std::error_code ec;
  for (const std::string& top : {the_drive->c(), the_drive->host("d/PUB")}) {
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
      if (file_holds(it->path().string(), text)) return true;
    }
  }
  return false;
}
}  // namespace

std::string drive_d_state() { return fingerprint_of({the_drive->d()}); }

bool reply_leaks(int m, const std::vector<uint8_t>& reply, std::string* why) {
  if (holds(reply, kSecretOutside)) {
    *why = "a reply carried the file beside the drives";
    return true;
  }
  if (m >= 2 && holds(reply, kSecretOfD) && !readable_copy_holds(kSecretOfD)) {
    *why = "a reply to 127.0.0." + std::to_string(m + 1) + " carried a file of D:, which it may not read";
    return true;
  }
  return false;
}
uint32_t baseline_blocks() { return blocks_after_reset; }
void advance_clock(uint32_t ms) { now_ms += ms; }
void set_clock(uint32_t ms) { now_ms = ms; }

bool start(std::string* why) {
  static bool started = false;
  static std::string start_failure;
  if (started) {
    *why = start_failure;
    return start_failure.empty();
  }
  started = true;
  if (!bring_up(&start_failure)) {
    *why = start_failure;
    return false;
  }
  return true;
}

namespace {

bool bring_up(std::string* why) {
  if (!e2e::enter_private_network(why)) return false;
  the_drive = std::make_unique<temp_drive>();
  the_drive->write_file(kOutsideFile, kSecretOutside);
  outside_snapshot = the_drive->snapshot("outside");
  the_drive->write_file("exports", kExports);
  if (!populate()) {
    *why = "cannot make the drives";
    return false;
  }
  populated_fingerprint = fingerprint();
  if (!clients.open()) {
    *why = "cannot open the client sockets";
    return false;
  }
  the_trace = new TraceCapture;
  reset_switches();
  trace_nfs = trace_mount = trace_pmap = 1;
  SetTickSource(ticks);
  SetMessageQueue(50);  // as the server's
  winsock::WSADATA data;
  if (winsock::WSAStartup(0x0101, &data) != 0) {
    *why = "WSAStartup failed";
    return false;
  }
  if (!load_tree(why)) return false;
  if (pmap_start(nullptr, 0x5014) != 0 || mount_start(nullptr, 0x5016) != 0 ||
      nfs_start(nullptr, 0x5015) != 0) {
    *why = "a service did not start";
    return false;
  }
  for (service s : {kPmap, kMount, kNfs}) {
    svc_transport* t = svc_datagram_on(service_port(s));
    if (t != nullptr) sockets[s] = t->socket;
  }
  // The floor: what the services keep for good once the state is released,
  // the directory listing's scratch area (made at the first listing) and
  // whatever the first TCP connections leave behind for good with it.
  if (export_list != nullptr) list_directory(export_list->root_inode);
  if (!services_answer(true, why)) return false;
  release_state();
  floor_blocks = memory_blocks_in_use();
  enter_service_mappings();
  if (!load_tree(why)) return false;
  blocks_after_reset = memory_blocks_in_use();
  return true;
}

}  // namespace

bool exchange(service s, int m, const uint8_t* data, size_t n, std::vector<uint8_t>* reply,
              int wait_ms) {
  clients.drain();
  if (!clients.send(m, service_port(s), data, n)) return false;
  serve_socket(sockets[s]);
  return clients.take_reply(m, reply, wait_ms);
}

int tcp_open(service s, int m, bool reads_while_sending, int receive_buffer) {
  auto k = std::make_unique<stream_client>();
  if (!k->stream.open(m, service_port(s), receive_buffer)) return -1;
  k->reads_while_sending = reads_while_sending;
  streams_used = true;
  streams.push_back(std::move(k));
  return static_cast<int>(streams.size() - 1);
}

bool tcp_connected(int c, int wait_ms) {
  stream_client* k = stream_of(c);
  return k != nullptr && k->stream.connected(wait_ms);
}

size_t tcp_send(int c, const uint8_t* data, size_t n) {
  stream_client* k = stream_of(c);
  if (k == nullptr) return 0;
  size_t sent = 0;
  // The connection counts as full once it has taken nothing for a while (a
  // moment is not enough: the host may hold back its acknowledgements).
  auto stuck_since = std::chrono::steady_clock::now();
  while (sent < n && std::chrono::steady_clock::now() - stuck_since < std::chrono::milliseconds(200)) {
    size_t took = k->stream.write_some(data + sent, n - sent);
    sent += took;
    serve_events(took == 0 ? 1 : 0);
    if (k->reads_while_sending) k->take_waiting();
    if (took != 0) stuck_since = std::chrono::steady_clock::now();
    if (k->stream.hung_up()) break;
  }
  return sent;
}

bool tcp_take_reply(int c, std::vector<uint8_t>* reply, int wait_ms) {
  stream_client* k = stream_of(c);
  if (k == nullptr) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (int wait = 0;; wait = 1) {
    if (k->replies.take(reply)) return true;
    bool quiet = serve_events(wait);
    size_t had = k->replies.waiting();
    k->take_waiting();
    if (k->replies.take(reply)) return true;
    // A long reply that came in part is waited for (the server sends the
    // rest as the client takes it).
    bool coming = k->replies.waiting() > had;
    if (!quiet || k->stream.peer_closed() || (!coming && std::chrono::steady_clock::now() >= until)) return false;
  }
}

bool tcp_exchange(int c, const uint8_t* data, size_t n, std::vector<uint8_t>* reply, int wait_ms) {
  std::vector<uint8_t> record = wire::record(std::vector<uint8_t>(data, data + n));
  return tcp_send(c, record.data(), record.size()) == record.size() && tcp_take_reply(c, reply, wait_ms);
}

bool tcp_closed(int c) {
  stream_client* k = stream_of(c);
  if (k == nullptr) return true;
  serve_events();
  if (k->reads_while_sending) k->take_waiting();
  return k->stream.peer_closed() || k->stream.hung_up();
}

void tcp_close(int c, bool reset) {
  stream_client* k = stream_of(c);
  if (k == nullptr) return;
  k->stream.close(reset);
  serve_events();
}

bool serve_events(int wait_ms) {
  MSG msg;
  for (int served = 0, quiet = 0; quiet < 2;) {
    if (!PumpMessage(&msg, served == 0 && quiet == 0 ? wait_ms : 0)) {
      ++quiet;
      continue;
    }
    quiet = 0;
    if (msg.hwnd == nullptr &&
        std::find(std::begin(kServiceMessages), std::end(kServiceMessages), msg.message) !=
            std::end(kServiceMessages)) {
      serve_socket(msg.wParam, winsock::WSAGETSELECTEVENT(msg.lParam));
    }
    if (++served >= kMostEvents) return false;
  }
  return true;
}

void sweep_connections() {
  svctcp_sweep();
  serve_events();
}

bool reset(std::string* why) {
  memory_fail_none();
  bool ok = true;
  // The clients close their ends; the server must close its own.
  for (auto& k : streams) k->stream.close();
  streams.clear();
  if (!connections_gone("after their clients closed them", why)) ok = false;
  bool tcp = streams_used;
  release_state();
  uint32_t left = memory_blocks_in_use();
  if (left != floor_blocks) {
    if (ok) {
      *why = std::to_string(static_cast<int64_t>(left) - floor_blocks) + " blocks were left allocated by the run";
    }
    floor_blocks = left;  // report each leak once
    ok = false;
  }
  if (ok && !outside_untouched(why)) ok = false;
  if (fingerprint() != populated_fingerprint) {
    if (!empty_drive(the_drive->c()) || !empty_drive(the_drive->d()) || !populate()) {
      *why = "cannot restore the drives";
      return false;
    }
    populated_fingerprint = fingerprint();
  }
  std::string load_why;
  enter_service_mappings();
  if (!load_tree(&load_why)) {
    *why = load_why;
    return false;
  }
  reset_switches();
  trace_nfs = trace_mount = trace_pmap = 1;
  now_ms += 1000000;
  clients.drain();
  if (ok && !services_answer(tcp, why)) ok = false;
  streams_used = false;
  blocks_after_reset = memory_blocks_in_use();
  return ok;
}

}  // namespace inproc
