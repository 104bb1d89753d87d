// Bringing a service up on its UDP port, and on its TCP port beside it.
#include "rpc/svc_start.hpp"

#include <cstring>

#include "common/trace.hpp"

using namespace winsock;

namespace {

// What a socket library number in a start failure means to a Linux user,
// and what to do about it; said on the line after the failure's.
struct error_meaning {
  int16_t error;
  const char* text;
};
constexpr error_meaning kMeanings[] = {
    {WSAEADDRINUSE,
     "  (10048: another program holds the port: rpcbind, or another NFS server; beside rpcbind set "
     "HALVEX_PORTMAPPER=system, or stop the other server)"},
    {WSAEACCES,
     "  (10013: this user may not bind a port below 1024: run as root, or give the program the capability: "
     "setcap cap_net_bind_service=+ep halvex)"},
};

void say(const svc_line& line, int16_t error = 0) {
  if (line.id != 0) {
    trace_string(line.id, error);
  } else if (line.text != nullptr) {
    trace_printf("%s", line.text);
  }
  for (const error_meaning& m : kMeanings) {
    if (error != 0 && m.error == error) trace_printf("%s", m.text);
  }
}

// A socket of type bound to the service's port on every local address, with
// address reuse asked for first when the service wants it or it is TCP; INVALID_SOCKET
// when it cannot be had (the socket is then closed). say_lines: the failed
// step's line of the service is said.
SOCKET bound_socket(const svc_service& service, int16_t type, int16_t protocol, bool say_lines) {
  SOCKET s = socket(AF_INET, type, protocol);
  if (s == INVALID_SOCKET) {
    if (say_lines) say(service.lines.no_socket);
    return INVALID_SOCKET;
  }
  // A listener always asks for it: for TCP it only lets the port past the
  // connections of a server just ended (TIME_WAIT), never two listeners.
  if (service.reuse_address || type == SOCK_STREAM) {
    int16_t on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0 &&
        say_lines) {
      say(service.lines.no_sockopt);
    }
  }
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(service.port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (say_lines) say(service.lines.no_bind, WSAGetLastError());
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// The service's TCP listener beside its UDP socket. A service that cannot
// have one says so and goes on over UDP alone, as before TCP was served.
void start_stream(const svc_service& service, HWND window, uint16_t message) {
  SOCKET s = bound_socket(service, SOCK_STREAM, IPPROTO_TCP, false);
  int16_t error = s == INVALID_SOCKET ? WSAGetLastError() : 0;
  svc_transport* xprt = s != INVALID_SOCKET ? svctcp_create(s, service.send_size, service.recv_size, service.longest_stream_reply)
                                             : nullptr;
  if (xprt == nullptr) {
    trace_printf("svctcp: no TCP on port %u (%d), UDP only\n", service.port, error);
    return;
  }
  // Connections have the listener's events, as accepted sockets do.
  if (WSAAsyncSelect(s, window, message, FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    trace_printf("svctcp: no events on port %u (%d), UDP only\n", service.port, WSAGetLastError());
    xprt->ops->destroy(xprt);
    return;
  }
  for (uint32_t v = 0; v < 32; ++v) {
    if ((service.versions & (1u << v)) == 0) continue;
    if (!register_service(xprt, service.program, v, service.dispatch, IPPROTO_TCP)) {
      trace_printf("svctcp: unable to register (%lu, %lu, tcp)\n", service.program, v);
    }
  }
}

}  // namespace

int16_t svc_start(const svc_service& service, HWND window, uint16_t message) {
  SOCKET s = bound_socket(service, SOCK_DGRAM, IPPROTO_UDP, true);
  if (s == INVALID_SOCKET) return 1;
  svc_transport* xprt = svcudp_create(s, service.send_size, service.recv_size);
  if (xprt == nullptr) {
    say(service.lines.no_transport);
    return 1;
  }
  for (uint32_t v = 0; v < 32; ++v) {
    if ((service.versions & (1u << v)) == 0) continue;
    if (!register_service(xprt, service.program, v, service.dispatch, IPPROTO_UDP)) {
      say(service.lines.no_register);
      xprt->ops->destroy(xprt);
      return 1;
    }
  }
  if (WSAAsyncSelect(s, window, message, FD_READ) != 0) {
    say(service.lines.no_select, WSAGetLastError());
    xprt->ops->destroy(xprt);
    return 1;
  }
  start_stream(service, window, message);
  return 0;
}
