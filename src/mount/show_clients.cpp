// Show, Clients: a heading, then one line per mount record in list order
// (newest first), each with the client's dotted address and the directory;
// "No clients!" when the list is empty. Printed whatever the trace switches.
#include "mount/show_clients.hpp"

#include "common/trace.hpp"
#include "mount/mount_list.hpp"
#include "platform/winsock/winsock.hpp"

namespace {
enum : uint16_t { kClientLine = 3, kClientHeading = 4, kNoClients = 5 };
}  // namespace

void show_clients() {
  if (mount_list == nullptr) {
    trace_string(kNoClients);
    return;
  }
  trace_string(kClientHeading);
  for (mount_record* record = mount_list; record != nullptr; record = record->next) {
    trace_string(kClientLine, winsock::inet_ntoa(winsock::in_addr{record->address}),
                 record->directory);
  }
}
