// The server in this process, for the fuzzer and the fault sessions: the
// three services started as at start-up (tree, exports file, port mapper,
// mount and NFS on their real ports) inside a private network namespace of
// the process, over a temporary drive, with every trace switch on and a clock
// the caller moves. Datagrams go in through real loopback sockets from
// client machines 127.0.0.1 ... 127.0.0.4 and are served by serve_socket,
// so each one takes the road a datagram from the network takes. TCP
// connections from the same machines are served through the event loop, as
// the shell serves them: each announcement of a service socket (FD_ACCEPT,
// FD_READ, FD_WRITE, FD_CLOSE) goes to serve_socket.
//
// The drives: C:\ open to every client; D:\ read-only for 127.0.0.1 and
// read-write for 127.0.0.2; C:\SUB for 127.0.0.3 alone; D:\PUB read-only for
// 127.0.0.3 and 127.0.0.4. Beside the drives, "outside" holds a file no
// request may reach (C:\LINK is a host link to it). C:\BIG holds 60 files of
// long names, a listing of several replies. D:\ARCHIVE\KEY.TXT and the file
// beside the drives hold texts no reply may carry to a machine that may not
// read them (see reply_leaks). D:\PUB holds host links out of its export into
// the rest of D: (relative and absolute, to the key and to its directory:
// LKEY, LARCH, LABS, LABSDIR) and one that stays inside (LNOTE, to NOTE.TXT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data_file.hpp"

class temp_drive;

namespace inproc {

enum service : uint8_t { kPmap = 0, kMount = 1, kNfs = 2 };
uint16_t service_port(service s);

// Enters the private network, makes the drives and brings the services up.
// False with the reason in why. The first call does it; later calls give
// its result.
bool start(std::string* why);

// Sends the bytes from client machine m (0: 127.0.0.1) to the service's port
// and serves them; true with the reply when one came back (waiting up to
// wait_ms for it).
bool exchange(service s, int m, const uint8_t* data, size_t n, std::vector<uint8_t>* reply,
              int wait_ms = 0);

// TCP (record marking). A connection is named by a small number, valid
// until reset, which closes every one.
//
// Starts a connection from machine m to the service's port (the server
// accepts it as it next serves). A client that reads while it sends takes
// the replies that come while tcp_send runs (kept for tcp_take_reply); one
// that does not leaves them in its socket, whose buffers are made
// receive_buffer bytes when that is above 0. -1 when the socket cannot be
// made.
int tcp_open(service s, int m, bool reads_while_sending = true, int receive_buffer = 0);
// Whether connection c is made (the server's host took it).
bool tcp_connected(int c, int wait_ms = 0);
// Writes raw stream bytes (record marks and all) on c, serving meanwhile:
// the count the connection took (less when it stays full or is gone).
size_t tcp_send(int c, const uint8_t* data, size_t n);
// The next whole reply record on c (fragments joined), serving meanwhile
// and waiting up to wait_ms for it.
bool tcp_take_reply(int c, std::vector<uint8_t>* reply, int wait_ms = 0);
// Sends one call as one record and takes its reply.
bool tcp_exchange(int c, const uint8_t* data, size_t n, std::vector<uint8_t>* reply, int wait_ms = 100);
// Whether the server has closed c (its client end saw the end or a reset).
// A client that reads takes the replies still waiting on the way, kept for
// tcp_take_reply; one that does not reads nothing.
bool tcp_closed(int c);
// Closes the client's end of c (reset: with a reset) and serves the close.
void tcp_close(int c, bool reset = false);
// Serves every announcement of the event loop until a pass brings none
// (waiting up to wait_ms for the first). False when the loop never went
// quiet (some socket announced without end).
bool serve_events(int wait_ms = 0);
// Runs the connections' sweep (svctcp_sweep) at the clock's time now and
// serves what it closed.
void sweep_connections();

// Moves the services' clock on, or sets it (it wraps at 32 bits).
void advance_clock(uint32_t ms);
void set_clock(uint32_t ms);

// Puts everything back as it was after start: every TCP connection closed,
// the drives' files, the inode tree and export table (read again), the
// mount list and reply caches, the port mappings, and a clock past every
// repeat window. Checks on the way that the server closed its end of every
// connection once the clients closed theirs, that the run left nothing
// allocated once those are released, that nothing outside the drives
// changed, and that each service still answers over UDP (and over TCP, when
// the run used it). False with the fault in why.
bool reset(std::string* why);

// The secrets: the text of D:\ARCHIVE\KEY.TXT, which only 127.0.0.1 and
// 127.0.0.2 may read (127.0.0.3 and 127.0.0.4 may read D:\PUB, whose host
// links lead to it), and that of the file beside the drives, which nobody
// may read.
constexpr char kSecretOfD[] = "D-only 5c1f0a7e93b2d846";
constexpr char kSecretOutside[] = "outside 8e4b27d0c95a13f6";
// Whether a reply to machine m carries a secret it may not have; a client
// that moved or wrote D:'s secret into a file m may read, on C: or in
// D:\PUB (which 127.0.0.2 may do), is no leak. The fault in why.
bool reply_leaks(int m, const std::vector<uint8_t>& reply, std::string* why);

// What D: holds now, to compare before and after a request of a machine
// that may not change D: (every machine but 127.0.0.2).
std::string drive_d_state();
constexpr int kMayChangeD = 1;

// Blocks in use right after start or reset.
uint32_t baseline_blocks();

const temp_drive& drive();

// The size of C:\DATA.BIN (support/data_file.hpp).
constexpr size_t kDataFileSize = 9000;

}  // namespace inproc
