// The host's own socket calls, wrapped under other names. The host headers
// define AF_INET, SOL_SOCKET, FIONREAD and the like as macros, which would
// clash with the WinSock constants of winsock.hpp; only host_*.cpp include
// them, and nothing includes both.
#pragma once

#include <cstdint>

// Dotted IPv4 text (inet_aton forms) to an address in network order.
bool host_inet_aton(const char* text, uint32_t* address);
// First IPv4 address of a host name through the host resolver.
bool host_lookup_ipv4(const char* name, uint32_t* address);
