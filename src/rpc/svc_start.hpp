// The one start-up routine of a service: socket, address reuse, bind,
// transport, registration of every version, and the request for an event
// per datagram; then the same for a TCP listener on the same port.
#pragma once

#include <cstdint>

#include "platform/windows/event_loop.hpp"
#include "rpc/svc.hpp"

// A trace line of a service's start: a string of the program's table by id,
// or a text; neither (0 and null) prints nothing. A failed bind or event
// request passes the socket library's error number to its line.
struct svc_line {
  uint16_t id;
  const char* text;
};

struct svc_service {
  uint32_t program;
  uint32_t versions;  // those registered, lowest first: bit v for version v
  dispatcher dispatch;
  uint16_t port;       // UDP and TCP, on every local address
  bool reuse_address;  // asked for before the bind; a refusal is said and ignored
  uint16_t send_size;  // the transports' replies and calls (datagrams, records)
  uint16_t recv_size;
  uint32_t longest_stream_reply;  // over TCP (svctcp_create's longest_reply); 0: send_size
  struct {
    svc_line no_socket;
    svc_line no_sockopt;
    svc_line no_bind;
    svc_line no_transport;
    svc_line no_register;
    svc_line no_select;
  } lines;
};

// Brings service up and asks for message to window whenever its socket has
// a datagram. 0 when it is up, 1 when a step failed: its line is printed
// and the services started before stay as they are. The socket is closed
// when a step fails, and a transport made before the failure is destroyed,
// so that no datagram reaches a service that is not up.
// Then it listens on TCP on the same port, registered for protocol 6, with
// message for each event of the listener and its connections; a TCP port
// that cannot be had is said ("svctcp: no TCP on port ...") and the service
// stays up on UDP alone.
int16_t svc_start(const svc_service& service, HWND window, uint16_t message);
