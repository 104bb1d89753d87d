// print_exports: the export table written to the trace log for the menu
// command Show, Exported File Systems, in list order (last line of the file
// first), each client with its dotted address and access.
#include <cstring>

#include "common/trace.hpp"
#include "exports/export_table.hpp"

void print_exports() {
  trace_printf(" ");
  for (const export_record* record = export_list; record != nullptr; record = record->next) {
    trace_printf("Disk: %c,  Path: %Fs", 'a' + record->drive - 1, record->path);
    for (const export_client& client : record->clients) {
      if (client.name == nullptr) break;
      uint8_t octet[4];
      std::memcpy(octet, &client.address, 4);
      trace_printf("    %lu.%lu.%lu.%lu, %s", uint32_t{octet[0]}, uint32_t{octet[1]}, uint32_t{octet[2]},
                   uint32_t{octet[3]}, client.read_only ? "RO " : "RW ");
    }
  }
}
