// Bringing a service up on its UDP port.
#include "rpc/svc_start.hpp"

#include <cstring>

#include "common/trace.hpp"

using namespace winsock;

namespace {

void say(const svc_line& line, int16_t error = 0) {
  if (line.id != 0) {
    trace_string(line.id, error);
  } else if (line.text != nullptr) {
    trace_printf("%s", line.text);
  }
}

}  // namespace

int16_t svc_start(const svc_service& service, HWND window, uint16_t message) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    say(service.lines.no_socket);
    return 1;
  }
  if (service.reuse_address) {
    int16_t on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
      say(service.lines.no_sockopt);
    }
  }
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(service.port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    say(service.lines.no_bind, WSAGetLastError());
    closesocket(s);
    return 1;
  }
  svc_transport* xprt = svcudp_create(s, service.send_size, service.recv_size);
  if (xprt == nullptr) {
    say(service.lines.no_transport);
    return 1;
  }
  for (uint32_t v = 0; v < 32; ++v) {
    if ((service.versions & (1u << v)) == 0) continue;
    if (!register_service(xprt, service.program, v, service.dispatch, IPPROTO_UDP)) {
      say(service.lines.no_register);
      return 1;
    }
  }
  if (WSAAsyncSelect(s, window, message, FD_READ) != 0) {
    say(service.lines.no_select, WSAGetLastError());
    closesocket(s);
    return 1;
  }
  return 0;
}
