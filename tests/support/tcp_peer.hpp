// The far end of a test's TCP connection: a host socket on the loopback,
// blocking, outside the socket layer (whose connections are the server's).
// The host's socket headers stay in tcp_peer.cpp: their macros clash with
// the socket layer's constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// Connects to 127.0.0.1:port; -1 on failure. receive_buffer, when not 0, is
// set before connecting, so that the window the peer offers stays small.
int tcp_connect(uint16_t port, int receive_buffer = 0);
// The local port of a connected peer (the server sees it as the peer's).
uint16_t tcp_local_port(int fd);
bool tcp_send(int fd, const std::string& data);
// Up to most bytes, waiting up to timeout_ms for the first; "" at the end of
// the stream, on an error or when the time ran out (*status: 1 data, 0 end,
// -1 error or time out).
std::string tcp_receive(int fd, size_t most, int timeout_ms, int* status = nullptr);
// Reads until the stream ends or nothing comes for timeout_ms; the count.
size_t tcp_drain(int fd, int timeout_ms);
void tcp_close(int fd);
// Closes with a reset instead of an orderly end.
void tcp_reset(int fd);

}  // namespace test_support
