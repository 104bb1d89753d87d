// The address of a client named in the exports file: the token read as a
// dotted IPv4 address, else the first address of the host of that name, else
// 0 (which no client can match).
#pragma once

#include <cstdint>

#include "platform/winsock/winsock.hpp"

uint32_t client_address(const char* token);

// The name lookup client_address uses (winsock::gethostbyname unless
// replaced); tests put in their own so that no query leaves the machine.
using host_lookup_fn = winsock::hostent* (*)(const char* name);
void set_host_lookup(host_lookup_fn lookup);
