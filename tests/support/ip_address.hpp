// A dotted IPv4 address as the server holds a client's address: network
// byte order, as the socket layer's inet_addr gives it.
#pragma once

#include <cstdint>

#include "platform/winsock/winsock.hpp"

inline uint32_t ip(const char* dotted) { return winsock::inet_addr(dotted); }
