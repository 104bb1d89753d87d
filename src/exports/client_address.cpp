// Client token to address for the export table.
#include "exports/client_address.hpp"

#include <cstring>

namespace {
host_lookup_fn host_lookup = winsock::gethostbyname;
}  // namespace

// A null lookup restores the default, so client_address can call the pointer unchecked.
void set_host_lookup(host_lookup_fn lookup) { host_lookup = lookup != nullptr ? lookup : winsock::gethostbyname; }

uint32_t client_address(const char* token) {
  uint32_t address = winsock::inet_addr(token);
  if (address != winsock::INADDR_NONE) return address;
  winsock::hostent* host = host_lookup(token);
  if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) return 0;
  // Copied unswapped: h_addr_list holds network byte order, as inet_addr returns and export_grants
  // compares.
  std::memcpy(&address, host->h_addr_list[0], 4);
  return address;
}
