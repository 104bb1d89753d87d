// Placeholder table: the socket calls fill it in.
#include "platform/winsock/socket_table.hpp"

namespace winsock {
void close_all_sockets() {}
}  // namespace winsock
