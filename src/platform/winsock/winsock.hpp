// The WinSock 1.1 calls the server makes, over BSD sockets.
//
// Sockets are 16-bit handles; failures set a WinSock error number
// (10000 + the WinSock code, e.g. WSAEADDRINUSE 10048, WSAEACCES 10013) that
// WSAGetLastError returns. Everything lives in namespace winsock so that the
// names do not collide with the host's own socket calls.
#pragma once

#include <cstdint>

#include "platform/windows/event_loop.hpp"

namespace winsock {

using SOCKET = uint16_t;
constexpr SOCKET INVALID_SOCKET = 0xFFFF;
constexpr int16_t SOCKET_ERROR = -1;
constexpr uint32_t INADDR_NONE = 0xFFFFFFFFu;
constexpr uint32_t INADDR_ANY = 0;

constexpr int16_t AF_INET = 2;
constexpr int16_t SOCK_STREAM = 1;
constexpr int16_t SOCK_DGRAM = 2;
constexpr int16_t IPPROTO_TCP = 6;
constexpr int16_t IPPROTO_UDP = 17;
constexpr int16_t SOL_SOCKET = -1;      // 0xFFFF as in WinSock
constexpr int16_t SO_REUSEADDR = 0x0004;
constexpr int16_t SO_SNDBUF = 0x1001;
constexpr int16_t SO_RCVBUF = 0x1002;
constexpr uint32_t FIONREAD = 0x4004667F;
// Asynchronous selection events (WSAAsyncSelect); the announcement's lParam
// holds the event in its low half and an error number in its high half.
constexpr uint32_t FD_READ = 0x01;
constexpr uint32_t FD_WRITE = 0x02;
constexpr uint32_t FD_ACCEPT = 0x08;
constexpr uint32_t FD_CLOSE = 0x20;
constexpr uint16_t WSAGETSELECTEVENT(uint32_t lParam) { return static_cast<uint16_t>(lParam & 0xFFFF); }
constexpr uint16_t WSAGETSELECTERROR(uint32_t lParam) { return static_cast<uint16_t>(lParam >> 16); }

// WinSock error numbers.
constexpr int16_t WSAEINTR = 10004;
constexpr int16_t WSAEBADF = 10009;
constexpr int16_t WSAEACCES = 10013;
constexpr int16_t WSAEFAULT = 10014;
constexpr int16_t WSAEINVAL = 10022;
constexpr int16_t WSAEMFILE = 10024;
constexpr int16_t WSAEWOULDBLOCK = 10035;
constexpr int16_t WSAENOTSOCK = 10038;
constexpr int16_t WSAEMSGSIZE = 10040;
constexpr int16_t WSAENOPROTOOPT = 10042;
constexpr int16_t WSAEPROTONOSUPPORT = 10043;
constexpr int16_t WSAESOCKTNOSUPPORT = 10044;
constexpr int16_t WSAEOPNOTSUPP = 10045;
constexpr int16_t WSAEAFNOSUPPORT = 10047;
constexpr int16_t WSAEADDRINUSE = 10048;
constexpr int16_t WSAEADDRNOTAVAIL = 10049;
constexpr int16_t WSAENETDOWN = 10050;
constexpr int16_t WSAENETUNREACH = 10051;
constexpr int16_t WSAECONNABORTED = 10053;
constexpr int16_t WSAECONNRESET = 10054;
constexpr int16_t WSAENOBUFS = 10055;
constexpr int16_t WSAEISCONN = 10056;
constexpr int16_t WSAENOTCONN = 10057;
constexpr int16_t WSAESHUTDOWN = 10058;
constexpr int16_t WSAETIMEDOUT = 10060;
constexpr int16_t WSAECONNREFUSED = 10061;
constexpr int16_t WSAEHOSTUNREACH = 10065;
constexpr int16_t WSASYSNOTREADY = 10091;
constexpr int16_t WSAVERNOTSUPPORTED = 10092;
constexpr int16_t WSANOTINITIALISED = 10093;
constexpr int16_t WSAHOST_NOT_FOUND = 11001;

struct in_addr {
  uint32_t s_addr;  // network byte order
};

struct sockaddr_in {
  int16_t sin_family;
  uint16_t sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};

struct sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};

struct WSADATA {
  uint16_t wVersion;
  uint16_t wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  uint16_t iMaxSockets;
  uint16_t iMaxUdpDg;
};

struct hostent {
  const char* h_name;
  char** h_aliases;
  int16_t h_addrtype;
  int16_t h_length;
  char** h_addr_list;  // each entry points at 4 bytes in network order
};

// Attaches to the library: 0, or WSAVERNOTSUPPORTED for a version below 1.1.
// The description and status texts name this layer; iMaxUdpDg is 65467.
int16_t WSAStartup(uint16_t version, WSADATA* data);
// Detaches; every socket of the process is closed.
int16_t WSACleanup();
int16_t WSAGetLastError();
void WSASetLastError(int16_t error);

// AF_INET datagram sockets (protocol 0 or IPPROTO_UDP) and stream sockets
// (protocol 0 or IPPROTO_TCP) exist here; every socket is non-blocking, so a
// receive with nothing waiting, an accept with no connection waiting and a
// send with no room fail with WSAEWOULDBLOCK. Every call fails with
// WSANOTINITIALISED outside WSAStartup ... WSACleanup, and with WSAENOTSOCK
// for a handle that names no open socket.
SOCKET socket(int16_t af, int16_t type, int16_t protocol);
// SOL_SOCKET with SO_REUSEADDR, SO_SNDBUF (the bytes the host may hold
// unsent for the socket) or SO_RCVBUF (the bytes of calls it may hold
// unread), for either of which it may keep twice as many for its own records, with
// a 16-bit (optlen 2) or 32-bit value.
int16_t setsockopt(SOCKET s, int16_t level, int16_t optname, const char* optval, int16_t optlen);
int16_t bind(SOCKET s, const sockaddr* name, int16_t namelen);
int16_t getsockname(SOCKET s, sockaddr* name, int16_t* namelen);
// FIONREAD gives the size of the next datagram (0 when none waits). Empty
// datagrams and pending error reports are dropped on the way; when nothing
// waits the socket may be announced again, so that a stray announcement can
// never leave it silent.
int16_t ioctlsocket(SOCKET s, uint32_t cmd, uint32_t* argp);
// Lengths and counts are 32-bit, as in the 32-bit WinSock, so that one call
// carries a datagram of up to iMaxUdpDg bytes.
// A datagram longer than len is read whole and dropped: the call fails with
// WSAEMSGSIZE. Each receive lets the socket be announced again.
int32_t recvfrom(SOCKET s, char* buf, int32_t len, int16_t flags, sockaddr* from, int16_t* fromlen);
int32_t sendto(SOCKET s, const char* buf, int32_t len, int16_t flags, const sockaddr* to, int16_t tolen);
// Datagrams by the batch, for a server that takes what waits in one call
// and answers it in one (the host's recvmmsg and sendmmsg; WinSock 1.1 has
// no such call). Each slot is a buffer of len bytes (room to receive, or the
// bytes to send) and the peer's address; a receive sets received to the
// datagram's length, 0 for an empty one or one longer than len (read whole
// and dropped).
struct datagram_slot {
  char* buf;
  int32_t len;
  sockaddr_in peer;
  int32_t received;
};
// Receives up to count datagrams (at most 64) without waiting: the number of
// slots filled, 0 when none waits, or SOCKET_ERROR. Lets the socket be
// announced again, as a receive does.
int16_t recvfrom_batch(SOCKET s, datagram_slot* slots, uint16_t count);
// Sends each slot's len bytes to its peer: the number sent whole, or
// SOCKET_ERROR. A datagram the host refuses is passed over; the rest go.
int16_t sendto_batch(SOCKET s, const datagram_slot* slots, uint16_t count);
// Closes at once, dropping unsent data; for a stream socket the peer sees a
// reset when data was left unsent or unread. Announcements of s still queued
// are dropped, so none reaches a later socket that gets the same handle.
int16_t closesocket(SOCKET s);

// Stream sockets. listen takes a bound stream socket (backlog: connections
// the host may hold waiting for accept; 0 or less means 1). accept takes the
// oldest waiting connection: a new, non-blocking socket, with the peer's
// address in addr when given (addrlen at least 16); INVALID_SOCKET with
// WSAEWOULDBLOCK when none waits, WSAEMFILE when the socket table is full
// (the connection is then taken and closed, so that it cannot stay at the
// head of the queue), or another error. The new socket has the listening
// socket's asynchronous selection (window, message, events), as in WinSock.
int16_t listen(SOCKET s, int16_t backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int16_t* addrlen);
// At most len bytes of what the peer sent; 0 once the peer has closed and
// everything was read; SOCKET_ERROR with WSAEWOULDBLOCK when nothing waits,
// WSAECONNRESET when the peer reset. Each call lets FD_READ (and FD_CLOSE)
// be announced again. flags must be 0.
int32_t recv(SOCKET s, char* buf, int32_t len, int16_t flags);
// Sends what fits now: the count taken (1 ... len), or SOCKET_ERROR with
// WSAEWOULDBLOCK when nothing fits, WSAECONNRESET or WSAESHUTDOWN when the
// peer is gone. Never raises a signal. A send that took less than len, or
// failed with WSAEWOULDBLOCK, lets FD_WRITE be announced once room comes.
// flags must be 0.
int32_t send(SOCKET s, const char* buf, int32_t len, int16_t flags);
int16_t getpeername(SOCKET s, sockaddr* name, int16_t* namelen);

// select, for reading: waits until one of the sockets of readfds has a
// datagram waiting, or the timeout passes (null: no timeout), and leaves in
// readfds only those that have. The number of them, 0 when the time ran out,
// or SOCKET_ERROR (WSAEINVAL for write or error sets that are not empty, or
// an empty read set). nfds is ignored, as WinSock ignores it. Used where the
// server must wait for an answer before it goes on (its start and exit).
constexpr uint16_t SELECT_SET_SIZE = 64;  // WinSock's FD_SETSIZE (a host macro too)
struct fd_set {
  uint16_t fd_count;
  SOCKET fd_array[SELECT_SET_SIZE];
};
struct timeval {
  int32_t tv_sec;
  int32_t tv_usec;
};
int16_t select(int16_t nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);
// From now on, post message to hwnd with wParam = s and lParam = the event
// (high half: an error number, 0 unless said) for each event of events:
//  - FD_READ: a datagram, or stream data, waits; announced once, and again
//    only after a receive (recvfrom, recv) on s;
//  - FD_ACCEPT (listening socket): a connection waits; again after accept;
//  - FD_WRITE (stream): once when selected on a connected socket (for an
//    accepted one: at once), then once each time room comes after a send
//    that did not take everything;
//  - FD_CLOSE (stream): once, when the peer has closed and nothing is left
//    to read, or has reset (high half WSAECONNRESET).
// events 0 ends the announcements. Events a datagram socket cannot have,
// or any other bit, are WSAEINVAL. A stream socket may also be selected
// while the selection of another kind is queued: each event is announced on
// its own.
int16_t WSAAsyncSelect(SOCKET s, HWND hwnd, uint16_t message, uint32_t events);

uint16_t htons(uint16_t v);
uint16_t ntohs(uint16_t v);
uint32_t htonl(uint32_t v);
uint32_t ntohl(uint32_t v);

// Dotted IPv4 text to an address in network order; INADDR_NONE when the text
// is not one (inet_addr rules: "a.b.c.d", "a.b.c", "a.b", "a", octal and hex).
uint32_t inet_addr(const char* cp);
// Dotted text of an address; the text lives in a buffer reused by each call.
const char* inet_ntoa(in_addr in);
// IPv4 host lookup through the host resolver; null when the name is unknown.
// The result lives in storage reused by each call.
hostent* gethostbyname(const char* name);

}  // namespace winsock
