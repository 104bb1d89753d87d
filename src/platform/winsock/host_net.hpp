// The host's own socket calls, wrapped under other names. The host headers
// define AF_INET, SOL_SOCKET, FIONREAD and the like as macros, which would
// clash with the WinSock constants of winsock.hpp; only host_*.cpp include
// them, and nothing includes both.
//
// Addresses and ports are in network byte order. Calls that can fail return
// -1 (or false) and leave the reason for host_last_error().
#pragma once

#include <cstdint>

// Dotted IPv4 text (inet_aton forms) to an address in network order.
bool host_inet_aton(const char* text, uint32_t* address);
// First IPv4 address of a host name through the host resolver.
bool host_lookup_ipv4(const char* name, uint32_t* address);

// The WinSock error number for the reason of the last failed host call.
int16_t host_last_error();

// A non-blocking, close-on-exec IPv4 datagram socket; -1 on failure.
int host_udp_socket();
int host_set_reuseaddr(int fd, bool on);
int host_set_send_buffer(int fd, int32_t bytes);
int host_set_receive_buffer(int fd, int32_t bytes);
int host_bind_ipv4(int fd, uint32_t address, uint16_t port);
int host_sockname_ipv4(int fd, uint32_t* address, uint16_t* port);
// Size of the datagram at the head of the queue, 0 when none waits. Empty
// datagrams and pending asynchronous errors (ICMP reports) carry nothing to
// serve; they are taken off the queue here so that they cannot block it.
// The datagram itself may be taken off the host's queue too and held for the
// receive that follows (host_close drops it), so this call is meant to be
// followed by a receive on the same socket.
int32_t host_next_datagram_size(int fd);
// Takes the next datagram off the queue without waiting, copying at most len
// bytes. Returns the datagram's full length (more than len when it did not
// fit), or -1.
int32_t host_recvfrom_ipv4(int fd, char* buf, uint32_t len, uint32_t* address, uint16_t* port);
int32_t host_sendto_ipv4(int fd, const char* buf, uint32_t len, uint32_t address, uint16_t port);
// Whether a datagram waits, looked at without taking it (nothing is held).
// Empty datagrams and pending asynchronous errors are taken off the queue on
// the way, as by host_next_datagram_size.
bool host_datagram_waiting(int fd);
// One datagram of a batch: the caller's buffer (len bytes of room, or of
// data to send), the peer's address and port, and what a receive got: the
// datagram's length, 0 for one that was empty or longer than len (read
// whole and dropped).
struct host_datagram {
  char* buf;
  uint32_t len;
  uint32_t address;
  uint16_t port;
  uint32_t length;
};
// Takes up to count datagrams off the queue without waiting (recvmmsg), a
// held one first: the number taken, 0 when none waits, or -1.
int32_t host_recv_batch(int fd, host_datagram* batch, uint32_t count);
// Sends count datagrams without waiting (sendmmsg); one the host refuses is
// passed over. The number sent whole.
int32_t host_send_batch(int fd, const host_datagram* batch, uint32_t count);
// Waits up to timeout_ms (negative: without end) until one of count
// descriptors (at most 64) has something to receive, a held datagram
// included; ready[i] tells which. The number ready, 0 when the time ran
// out, or -1.
int host_wait_readable(const int* fds, bool* ready, int count, int32_t timeout_ms);
void host_close(int fd);

// A non-blocking, close-on-exec IPv4 stream socket; -1 on failure.
int host_tcp_socket();
int host_listen(int fd, int backlog);
// Takes the oldest waiting connection: a non-blocking, close-on-exec
// descriptor with Nagle's delay off (each reply is a whole record, to go out
// as soon as it is built), and the peer's address; -1 on failure.
int host_accept_ipv4(int fd, uint32_t* address, uint16_t* port);
int host_peername_ipv4(int fd, uint32_t* address, uint16_t* port);
// Without waiting: the count received (0 at the end of the stream), or -1.
int32_t host_recv(int fd, char* buf, uint32_t len);
// Without waiting and without SIGPIPE: the count taken, or -1.
int32_t host_send(int fd, const char* buf, uint32_t len);
// What a connected stream socket holds for its reader, looked at without
// taking it. A failure (a reset) is reported by the host only once, so
// looking at it here takes it: the caller keeps host_last_error().
enum class stream_state { data, end, empty, failed };
stream_state host_stream_peek(int fd);
// Bytes a stream socket has to read now, or -1.
int32_t host_stream_available(int fd);
// Closes a stream socket at once. Data still unsent is dropped and the peer
// reset, rather than left to the host to deliver after the close.
void host_close_stream(int fd);
