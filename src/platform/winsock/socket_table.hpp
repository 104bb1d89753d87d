// The table of open sockets behind the 16-bit handles (internal to the layer).
#pragma once

namespace winsock {
// Closes every socket of the process (WSACleanup).
void close_all_sockets();
}  // namespace winsock
