// halvex-fuzz-seeds DIR: writes the fuzzer's seed corpus into DIR. Each seed
// is a client session played here against the server in this process, so
// the handles in later calls are the ones the server really gave: the port
// mapper's, mount's and NFS's procedures with their arguments, as the
// end-to-end tests send them, under AUTH_NULL and AUTH_UNIX credentials of
// the sizes that matter, from clients the exports treat differently; and
// sessions of TCP streams, whose calls come in records of one or several
// fragments, several in one piece or a byte at a time, with records at and
// past the services' limits and connections closed or left in the middle of
// one, and a machine opening more connections than the server keeps of it.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "inproc/client_calls.hpp"
#include "inproc/inproc_server.hpp"
#include "session_input.hpp"

namespace {

using calls::bytes;
using calls::handle;
using namespace inproc;
using wire::operator+;

// A session being played and recorded.
class recorder {
 public:
  calls::reply send(service to, const bytes& datagram, int machine = 0, bool later = false) {
    recorded_.records.push_back(session_record{to, machine, later, datagram});
    advance_clock(later ? 6000 : 1);
    std::vector<uint8_t> out;
    if (!exchange(to, machine, datagram.data(), datagram.size(), &out, 100)) return {};
    return calls::parse_reply(out);
  }
  calls::reply nfs(const bytes& d, int machine = 0, bool later = false) {
    return send(kNfs, d, machine, later);
  }
  // MNT of path; the root handle (zero when refused).
  handle mount(const std::string& path, int machine = 0) {
    handle h;
    calls::reply r = send(kMount, calls::mount_call(1, path), machine);
    if (r.unit(0) == 0) r.handle_at(1, &h);
    return h;
  }
  handle look(const handle& dir, const std::string& n, int machine = 0) {
    handle h;
    calls::reply r = nfs(calls::lookup(dir, n), machine);
    if (r.unit(0) == 0) r.handle_at(1, &h);
    return h;
  }
  handle made(const bytes& create_or_mkdir, int machine = 0) {
    handle h;
    calls::reply r = nfs(create_or_mkdir, machine);
    if (r.unit(0) == 0) r.handle_at(1, &h);
    return h;
  }
  const session& recorded() const { return recorded_; }

 private:
  session recorded_;
};

// A stream session being played and recorded: each piece goes to the
// connection of its service and client machine (or to one of its own), as
// run_session plays it.
class stream_recorder {
 public:
  explicit stream_recorder(bool connection_per_piece = false) : player_(connection_per_piece) {
    recorded_.connection_per_piece = connection_per_piece;
  }
  // Writes the stream bytes in pieces of the given lengths (the last piece
  // takes what is left); the replies that came.
  std::vector<stream_answer> pieces(service to, const bytes& stream, const std::vector<size_t>& cuts = {},
                                    int machine = 0, bool later = false, bool then_close = false) {
    std::vector<bytes> parts;
    size_t at = 0;
    for (size_t cut : cuts) {
      if (at >= stream.size()) break;
      size_t n = std::min(cut, stream.size() - at);
      parts.emplace_back(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
      at += n;
    }
    if (at < stream.size() || parts.empty()) parts.emplace_back(stream.begin() + static_cast<long>(at), stream.end());
    std::vector<stream_answer> answers;
    for (size_t i = 0; i < parts.size(); ++i) {
      session_record r{to, machine, later && i == 0, parts[i]};
      r.then_close = then_close && i + 1 == parts.size();
      recorded_.records.push_back(r);
      advance_clock(r.later ? 6000 : 1);
      sweep_connections();
      std::string why;
      if (!player_.play(r, &answers, &why)) std::fprintf(stderr, "halvex-fuzz-seeds: %s\n", why.c_str());
    }
    return answers;
  }
  // One call as one record of fragments of the given sizes, in one piece.
  calls::reply call(service to, const bytes& c, int machine = 0, const std::vector<size_t>& fragments = {}) {
    return reply_to(c, pieces(to, wire::record(c, fragments), {}, machine));
  }
  // The same cut into pieces of the given lengths.
  calls::reply call_in_pieces(service to, const bytes& c, const std::vector<size_t>& cuts, int machine = 0) {
    return reply_to(c, pieces(to, wire::record(c), cuts, machine));
  }
  handle mount(const std::string& path, int machine = 0, const std::vector<size_t>& fragments = {}) {
    handle h;
    calls::reply r = call(kMount, calls::mount_call(1, path), machine, fragments);
    if (r.unit(0) == 0) r.handle_at(1, &h);
    return h;
  }
  handle look(const handle& dir, const std::string& n, int machine = 0, const std::vector<size_t>& fragments = {}) {
    handle h;
    calls::reply r = call(kNfs, calls::lookup(dir, n), machine, fragments);
    if (r.unit(0) == 0) r.handle_at(1, &h);
    return h;
  }
  const session& recorded() const { return recorded_; }

 private:
  static calls::reply reply_to(const bytes& c, const std::vector<stream_answer>& answers) {
    for (const stream_answer& a : answers) {
      if (a.call.size() >= 4 && std::memcmp(a.call.data(), c.data(), 4) == 0) return calls::parse_reply(a.reply);
    }
    return {};
  }
  stream_player player_;
  session recorded_{true, {}};
};

std::string dir;
int written = 0;

template <typename any_recorder>
void save(const std::string& seed_name, const any_recorder& r) {
  std::vector<uint8_t> bytes_out = write_session(r.recorded());
  std::ofstream out(dir + "/" + seed_name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes_out.data()), static_cast<long>(bytes_out.size()));
  std::string why;
  if (!reset(&why)) std::fprintf(stderr, "halvex-fuzz-seeds: after %s: %s\n", seed_name.c_str(), why.c_str());
  ++written;
}

calls::credential unix_cred(const std::string& machine, uint32_t uid, uint32_t gid, size_t groups) {
  std::vector<uint32_t> gids;
  for (size_t i = 0; i < groups; ++i) gids.push_back(static_cast<uint32_t>(100 + i));
  return calls::credential{calls::kAuthUnix, wire::auth_unix_body(7, machine, uid, gid, gids)};
}

void port_mapper_seeds() {
  recorder r;
  r.send(kPmap, calls::pmap_call(0));
  r.send(kPmap, calls::pmap_call(3, calls::pmap_mapping(100005, 1, 17, 0)));
  r.send(kPmap, calls::pmap_call(3, calls::pmap_mapping(100003, 2, 17, 0), calls::null_credential()));
  r.send(kPmap, calls::pmap_call(1, calls::pmap_mapping(300000, 1, 17, 4000)));
  r.send(kPmap, calls::pmap_call(1, calls::pmap_mapping(100003, 2, 0x10011, 4000)));
  r.send(kPmap, calls::pmap_call(3, calls::pmap_mapping(100003, 2, 17, 0)));
  r.send(kPmap, calls::pmap_call(3, calls::pmap_mapping(300000, 1, 17, 0)));
  r.send(kPmap, calls::pmap_call(2, calls::pmap_mapping(300000, 1, 17, 0)));
  r.send(kPmap, calls::pmap_call(4));
  r.send(kPmap, calls::pmap_call(5, wire::units({100003, 2, 0}) + calls::name("")));
  r.send(kPmap, calls::pmap_call(6));
  save("pmap-procedures", r);

  recorder h;  // headers: versions, programs, credentials
  h.send(kPmap, calls::header(100000, 3, 0));
  h.send(kPmap, calls::header(100004, 1, 0));
  h.send(kPmap, wire::call_header(1, 100000, 2, 0, 0, {}, 0, {}, 0, 3));
  h.send(kPmap, wire::call_header(2, 100000, 2, 0, 0, {}, 0, {}, 1, 2));
  h.send(kPmap, wire::call_header(3, 100000, 2, 0, 2, wire::units({1, 2})));
  h.send(kPmap, wire::call_header(4, 100000, 2, 0, 3, wire::units({1})));
  h.send(kPmap, wire::call_header(5, 100000, 2, 0, 0, {}, 6, wire::units({9, 9})));
  h.send(kPmap, calls::header(100000, 2, 0, unix_cred("m", 70000, 5, 16)));
  h.send(kPmap, calls::header(100000, 2, 0, unix_cred("m", 0, 0, 17)));
  h.send(kPmap, calls::header(100000, 2, 0, unix_cred("m", 0, 0, 30)));
  h.send(kPmap, calls::header(100000, 2, 0, unix_cred("m", 0, 0, 31)));
  h.send(kPmap, calls::header(100000, 2, 0, unix_cred(std::string(255, 'n'), 0, 0, 0)));
  h.send(kPmap, calls::header(100000, 2, 0, unix_cred(std::string(256, 'n'), 0, 0, 0)));
  h.send(kPmap, wire::call_header(6, 100000, 2, 0, 1, wire::units({1, 4}) + wire::padded("abcd")));
  save("rpc-headers", h);
}

void mount_seeds() {
  recorder r;
  r.send(kMount, calls::mount_call(0));
  r.mount("/c");
  r.mount("/c");
  r.mount("/d", 0);
  r.mount("/d", 1);
  r.mount("/c/SUB", 2);
  r.mount("/c/SUB", 0);
  r.mount("/c/");
  r.mount("/C");
  r.mount("/x");
  r.send(kMount, calls::mount_call(2));
  r.send(kMount, calls::mount_call(5));
  r.send(kMount, calls::mount_call(3, "/c"));
  r.send(kMount, calls::mount_call(3, "/nothing"));
  r.send(kMount, calls::mount_call(2));
  r.send(kMount, calls::mount_call(4));
  r.send(kMount, calls::mount_call(6));
  r.send(kMount, calls::mount_call(1, std::string(300, 'p')));
  save("mount-procedures", r);
}

void nfs_read_seeds() {
  recorder r;
  handle root = r.mount("/c");
  r.nfs(calls::nfs_call(0, {}));
  r.nfs(calls::getattr(root));
  handle readme = r.look(root, "README.TXT");
  handle data = r.look(root, "data.bin");
  r.nfs(calls::getattr(readme));
  r.nfs(calls::read(readme, 0, 8192));
  r.nfs(calls::read(data, 0, 8192));
  r.nfs(calls::read(data, 0, 8192));
  r.nfs(calls::read(data, 8192, 8192), 0, true);
  r.nfs(calls::read(data, 100000, 100));
  r.nfs(calls::read(data, 0, 9000));
  r.nfs(calls::readlink(readme));
  r.nfs(calls::statfs(root));
  r.nfs(calls::statfs(readme));
  handle sub = r.look(root, "SUB");
  handle deep = r.look(sub, "DEEP");
  r.look(deep, "..");
  r.look(deep, ".");
  r.look(root, "..");
  r.look(deep, "LEAF.TXT");
  r.nfs(calls::read(r.look(deep, "leaf.txt"), 0, 100));
  r.look(root, "NO.TXT");
  r.look(root, "A:B");
  r.look(readme, "X");
  for (uint32_t p : {3u, 7u, 18u}) r.nfs(calls::nfs_call(p, calls::fh(root)));
  r.send(kNfs, calls::header(100003, 3, 0));
  save("nfs-reading", r);

  recorder l;  // listings
  root = l.mount("/c");
  l.nfs(calls::readdir(root, 0, 8192));
  l.nfs(calls::readdir(root, 0, 8192));
  l.nfs(calls::readdir(root, 0, 1024), 0, true);
  l.nfs(calls::readdir(root, 4, 1024));
  l.nfs(calls::readdir(root, 1, 300));
  sub = l.look(root, "SUB");
  l.nfs(calls::readdir(sub, 0, 512));
  l.nfs(calls::readdir(sub, 1, 512));
  l.nfs(calls::readdir(sub, 99, 512));
  l.nfs(calls::readdir(l.look(root, "README.TXT"), 0, 512));
  handle big = l.look(root, "BIG");
  for (uint32_t count : {8192u, 2048u, 399u, 100000u}) l.nfs(calls::readdir(big, 0, count), 0, true);
  l.nfs(calls::readdir(big, 30, 8192));
  l.nfs(calls::readdir(big, 62, 8192));
  l.nfs(calls::remove(big, std::string(120, 'B') + "1.TXT"));
  l.nfs(calls::readdir(big, 3, 8192));
  for (uint32_t count : {0u, 18u, 28u, 37u}) l.nfs(calls::readdir(sub, 0, count), 0, true);
  l.nfs(calls::readdir(sub, 1, 18));
  l.nfs(calls::readdir(sub, 2, 27));
  save("nfs-listing", l);
}

void nfs_change_seeds() {
  recorder r;
  handle root = r.mount("/c");
  handle f = r.made(calls::create(root, "NEW.TXT"));
  r.nfs(calls::write(f, 0, "first line\n"));
  r.nfs(calls::write(f, 11, std::string(8192, 'w')));
  r.nfs(calls::write(f, 70000, "far"));
  r.nfs(calls::read(f, 0, 64));
  r.nfs(calls::setattr(f, calls::sattr(0100444, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)));
  r.nfs(calls::write(f, 0, "refused"));
  r.nfs(calls::setattr(f, calls::sattr(0100644, 0xFFFFFFFF, 0xFFFFFFFF, 5, 1000000, 2000000)));
  handle dir = r.made(calls::mkdir(root, "NEWDIR"));
  r.nfs(calls::rename(root, "NEW.TXT", dir, "MOVED.TXT"));
  r.nfs(calls::readdir(dir, 0, 1024));
  r.nfs(calls::remove(dir, "MOVED.TXT"));
  r.nfs(calls::rmdir(root, "NEWDIR"));
  r.nfs(calls::rmdir(root, "SUB"));
  r.nfs(calls::remove(root, "RO.TXT"));
  r.nfs(calls::rename(root, "README.TXT", root, "DATA.BIN"));
  r.nfs(calls::link(r.look(root, "README.TXT"), root, "L"));
  r.nfs(calls::symlink(root, "S", "/etc/passwd"));
  r.nfs(calls::write(f, 0x7FFFFFFF, "past the largest file"));
  r.nfs(calls::setattr(f, calls::sattr(0100444, 0xFFFFFFFF, 0xFFFFFFFF, 0x80000000)));
  r.nfs(calls::create(root, std::string("x\0/../../etc", 12)));
  r.nfs(calls::lookup(root, std::string("README.TXT\0\x1b[2J", 15)));
  r.nfs(calls::create(root, "BAD:NAME"));
  r.nfs(calls::create(root, std::string(300, 'n')));
  save("nfs-changing", r);

  recorder ro;  // a read-only export, another client's export, containment
  handle d = ro.mount("/d", 0);
  ro.nfs(calls::create(d, "NO.TXT"));
  ro.nfs(calls::write(ro.look(d, "DOC.TXT"), 0, "x"));
  ro.nfs(calls::mkdir(d, "NO"));
  ro.nfs(calls::rename(d, "DOC.TXT", d, "X.TXT"));
  handle d2 = ro.mount("/d", 1);
  ro.nfs(calls::create(d2, "YES.TXT"), 1);
  ro.nfs(calls::create(d2, "NO2.TXT"), 0);
  handle sub = ro.mount("/c/SUB", 2);
  ro.nfs(calls::getattr(sub), 2);
  ro.nfs(calls::getattr(sub), 0);
  ro.look(sub, "..", 2);
  handle c = ro.mount("/c");
  ro.look(c, "LINK");
  ro.look(ro.look(c, "LINK"), "SECRET.TXT");
  ro.look(c, "..\\..");
  ro.look(c, "HIDDEN.SYS");
  save("nfs-exports", ro);
}

// Two clients of different exports side by side: 127.0.0.2 reads D:'s key
// while 127.0.0.4, which may use C: alone, reads and lists on C:.
void neighbour_seeds() {
  recorder r;
  handle d = r.mount("/d", 1);
  handle archive = r.look(d, "ARCHIVE", 1);
  handle key = r.look(archive, "KEY.TXT", 1);
  handle c = r.mount("/c", 3);
  handle readme = r.look(c, "README.TXT", 3);
  r.nfs(calls::read(key, 0, 8192), 1);
  r.nfs(calls::read(readme, 0, 8192), 3);
  r.nfs(calls::read(key, 0, 8192), 3);
  r.nfs(calls::readdir(archive, 0, 1024), 1);
  r.nfs(calls::readdir(c, 0, 1024), 3);
  r.nfs(calls::getattr(key), 3);
  save("nfs-neighbours", r);

  // 127.0.0.4 forges a handle of C:'s root directory with the number of D:'s
  // key, right after 127.0.0.2 read the key.
  recorder f;
  d = f.mount("/d", 1);
  key = f.look(f.look(d, "ARCHIVE", 1), "KEY.TXT", 1);
  c = f.mount("/c", 3);
  handle forged = c;                              // export_parent and read_only of C:'s
  std::memcpy(forged.data, c.data + 4, 4);        // dir_inode: C:'s root
  std::memcpy(forged.data + 4, key.data + 4, 4);  // object_id: D:'s key
  f.nfs(calls::read(key, 0, 8192), 1);
  f.nfs(calls::read(forged, 0, 8192), 3);
  save("nfs-forged-neighbour", f);
}

// 127.0.0.3 reads D:\PUB, whose host links lead into the rest of D:, and
// 127.0.0.2 reads the same links through D:\, in which they stay on the
// drive, and lists the directory one leads to.
void export_edge_seeds() {
  recorder r;
  handle pub = r.mount("/d/PUB", 2);
  for (const char* name : {"LKEY", "LARCH", "LABS", "LABSDIR", "LNOTE", "NOTE.TXT"}) {
    handle h = r.look(pub, name, 2);
    r.nfs(calls::read(h, 0, 8192), 2);
    r.nfs(calls::readdir(h, 0, 1024), 2);
  }
  r.nfs(calls::readdir(pub, 0, 4096), 2);
  handle d = r.mount("/d", 1);
  handle d_pub = r.look(d, "PUB", 1);
  handle key = r.look(d_pub, "LKEY", 1);
  handle archive = r.look(d_pub, "LARCH", 1);
  r.nfs(calls::read(key, 0, 8192), 1);
  r.nfs(calls::readdir(archive, 0, 1024), 1);
  r.look(archive, "KEY.TXT", 1);
  r.nfs(calls::readdir(d_pub, 0, 4096), 1);
  r.nfs(calls::read(key, 0, 8192), 2);
  r.nfs(calls::readdir(pub, 0, 4096), 3);
  save("nfs-export-edge", r);
}

void credential_seeds() {
  recorder r;
  handle root = r.mount("/c");
  for (const calls::credential& c :
       {calls::null_credential(), unix_cred("pc", 0, 0, 0), unix_cred("pc", 65535, 65534, 16),
        unix_cred("pc", 1, 1, 17)}) {
    r.nfs(calls::nfs_call(1, calls::fh(root), c));
  }
  save("nfs-credentials", r);
}


bytes zeros(size_t n) { return bytes(n, 0); }
bytes padded_to(bytes call, size_t size) { return call + zeros(size - call.size()); }

// NFS over TCP: the mount and the calls in records of one fragment and of
// several, several calls in one piece, a call split across pieces.
void stream_reading_seeds() {
  stream_recorder r;
  handle root = r.mount("/c", 0, {8, 12});
  r.call(kNfs, calls::nfs_call(0, {}));
  r.call(kNfs, calls::getattr(root), 0, {4, 4, 4});
  handle readme = r.look(root, "README.TXT");
  handle data = r.look(root, "DATA.BIN", 0, {1, 1, 1});
  r.call(kNfs, calls::read(readme, 0, 8192));
  r.call(kNfs, calls::read(data, 0, 8192), 0, {40, 0, 40});
  r.call_in_pieces(kNfs, calls::read(data, 8192, 8192), {3, 50, 1});
  // Three calls in one piece, the second in fragments.
  r.pieces(kNfs, wire::record(calls::getattr(data)) + wire::record(calls::statfs(root), {20}) +
                     wire::record(calls::readdir(root, 0, 4096)));
  // Two calls across three pieces, cut inside the marks.
  r.pieces(kNfs, wire::record(calls::getattr(readme)) + wire::record(calls::read(readme, 4, 8)), {2, 100});
  handle big = r.look(root, "BIG");
  r.call(kNfs, calls::readdir(big, 0, 8192));
  r.call(kPmap, calls::pmap_call(3, calls::pmap_mapping(100003, 2, 6, 0)));
  r.call(kPmap, calls::pmap_call(4));
  r.call(kMount, calls::mount_call(2));
  r.call(kMount, calls::mount_call(5));
  r.call(kNfs, calls::getattr(root), 2);
  save("tcp-nfs-reading", r);
}

void stream_changing_seeds() {
  stream_recorder r;
  handle root = r.mount("/c");
  handle f;
  r.call(kNfs, calls::create(root, "TCP.TXT")).handle_at(1, &f);
  r.call(kNfs, calls::write(f, 0, std::string(8192, 't')), 0, {4000, 4000});
  r.call_in_pieces(kNfs, calls::write(f, 8192, std::string(100, 'u')), {60, 60});
  r.call(kNfs, calls::read(f, 0, 8192));
  r.call(kNfs, calls::setattr(f, calls::sattr(0100644, 0xFFFFFFFF, 0xFFFFFFFF, 10)));
  r.call(kNfs, calls::rename(root, "TCP.TXT", root, "TCP2.TXT"));
  r.call(kNfs, calls::remove(root, "TCP2.TXT"));
  handle d = r.mount("/d", 1);
  r.call(kNfs, calls::create(d, "ON-D.TXT"), 1);
  r.call(kNfs, calls::create(d, "NOT.TXT"), 0);
  save("tcp-nfs-changing", r);
}

// A call a byte at a time, then one whole.
void stream_dribble_seeds() {
  stream_recorder r;
  bytes null = wire::record(calls::pmap_call(0, {}, calls::null_credential()));
  r.pieces(kPmap, null, std::vector<size_t>(null.size() - 1, 1));
  r.call(kPmap, calls::pmap_call(3, calls::pmap_mapping(100005, 1, 6, 0)));
  save("tcp-dribbled", r);
}

// Records at and past the services' limits, a connection closed in the
// middle of a record, and one whose record is left half sent until the
// sweep closes it.
void stream_limit_seeds() {
  stream_recorder r;
  r.call(kPmap, padded_to(calls::pmap_call(0), 400));
  r.call(kPmap, padded_to(calls::pmap_call(0), 401));
  r.call(kMount, padded_to(calls::mount_call(0), 400), 0, {100, 100, 100});
  r.call(kNfs, padded_to(calls::nfs_call(0, {}), 8500), 0, {4000});
  r.pieces(kNfs, wire::fragment_mark(0x7FFFFFFF, true));
  r.pieces(kNfs, wire::fragment_mark(0x7FFFFFFF, false) + zeros(100));
  r.pieces(kNfs, wire::fragment_mark(4300, false) + zeros(4300) + wire::fragment_mark(4201, true) + zeros(4201));
  r.pieces(kNfs, wire::fragment_mark(0, false) + wire::fragment_mark(0, false) + wire::record(calls::nfs_call(0, {})));
  r.pieces(kNfs, wire::fragment_mark(0, true));
  r.pieces(kNfs, wire::fragment_mark(100, true) + zeros(50), {}, 0, false, true);
  r.pieces(kNfs, wire::record(calls::nfs_call(0, {})), {}, 0, false, true);
  r.pieces(kMount, wire::fragment_mark(100, true) + zeros(50), {}, 1);
  for (int i = 0; i < 6; ++i) r.pieces(kPmap, wire::record(calls::pmap_call(0)), {}, 0, true);
  r.call(kMount, calls::mount_call(0), 1);
  save("tcp-limits", r);
}

// A connection per piece: 127.0.0.3 passes its limit of connections with
// calls answered (idle since), records begun and left (a byte of a mark, an
// empty first fragment), a pipeline of more calls than a turn serves, and
// newcomers that take those places; 127.0.0.1 beside it, its clock moved on
// between.
void stream_connection_limit_seeds() {
  stream_recorder r(true);
  const bytes first_mark_byte = {0x80};
  bytes pipeline;
  for (int i = 0; i < 6; ++i) pipeline = pipeline + wire::record(calls::nfs_call(0, {}));
  handle root = r.mount("/c", 2);
  r.call(kNfs, calls::getattr(root), 2);
  r.pieces(kNfs, first_mark_byte, {}, 2);
  r.pieces(kMount, wire::fragment_mark(0, false), {}, 2);
  r.pieces(kNfs, pipeline, {}, 2);
  r.pieces(kPmap, first_mark_byte, {}, 2, true);
  r.call(kPmap, calls::pmap_call(0), 2);
  r.call(kNfs, calls::getattr(root), 2);
  r.pieces(kNfs, wire::fragment_mark(100, true) + zeros(50), {}, 0);
  r.call(kMount, calls::mount_call(0), 0);
  r.pieces(kNfs, pipeline, {}, 2, false, true);
  r.call(kNfs, calls::getattr(root), 2);
  save("tcp-connection-limits", r);
}

// Machine 127.0.0.2 reads D:'s key over TCP while 127.0.0.4, which may use
// C: alone, asks for it over a connection of its own.
void stream_neighbour_seeds() {
  stream_recorder r;
  handle d = r.mount("/d", 1);
  handle key = r.look(r.look(d, "ARCHIVE", 1), "KEY.TXT", 1);
  handle c = r.mount("/c", 3);
  r.call(kNfs, calls::read(key, 0, 8192), 1);
  r.call(kNfs, calls::read(key, 0, 8192), 3);
  r.call(kNfs, calls::readdir(c, 0, 1024), 3);
  save("tcp-neighbours", r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: halvex-fuzz-seeds DIR\n");
    return 2;
  }
  char* absolute = realpath(argv[1], nullptr);
  if (absolute == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  dir = absolute;
  std::free(absolute);
  std::string why;
  if (!start(&why)) {
    std::fprintf(stderr, "halvex-fuzz-seeds: %s\n", why.c_str());
    return 1;
  }
  port_mapper_seeds();
  mount_seeds();
  nfs_read_seeds();
  nfs_change_seeds();
  credential_seeds();
  neighbour_seeds();
  export_edge_seeds();
  stream_reading_seeds();
  stream_changing_seeds();
  stream_dribble_seeds();
  stream_limit_seeds();
  stream_neighbour_seeds();
  stream_connection_limit_seeds();
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}
