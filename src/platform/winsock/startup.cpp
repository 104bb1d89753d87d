// Attaching to and detaching from the socket layer, its last-error number and
// the byte-order calls.
#include <cstdio>
#include <cstring>

#include "platform/winsock/socket_table.hpp"
#include "platform/winsock/winsock.hpp"

namespace winsock {

namespace {
int16_t last_error = 0;
}

int16_t WSAStartup(uint16_t version, WSADATA* data) {
  // Version words hold the major number in the low byte.
  uint8_t major = version & 0xFF;
  uint8_t minor = version >> 8;
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  attach_layer();
  if (data != nullptr) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = 0x0101;
    data->wHighVersion = 0x0101;
    std::snprintf(data->szDescription, sizeof data->szDescription,
                  "halvex socket layer 1.1 over BSD sockets");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running on Linux.");
    data->iMaxSockets = 256;
    data->iMaxUdpDg = 65467;
  }
  return 0;
}

int16_t WSACleanup() {
  if (!detach_layer()) {
    WSASetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  return 0;
}

int16_t WSAGetLastError() { return last_error; }
void WSASetLastError(int16_t error) { last_error = error; }

// The host is little-endian or big-endian; __builtin_bswap keeps it one line.
uint16_t htons(uint16_t v) {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? __builtin_bswap16(v) : v;
}
uint16_t ntohs(uint16_t v) { return htons(v); }
uint32_t htonl(uint32_t v) {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? __builtin_bswap32(v) : v;
}
uint32_t ntohl(uint32_t v) { return htonl(v); }

}  // namespace winsock
