// The mount list and the DUMP list built from it.
#include "mount/mount_list.hpp"

#include <cstdio>
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "platform/winsock/winsock.hpp"

// Keeps the record of which client address has mounted which directory, newest first, and copies
// it into a separate list of mountbody blocks for a reply. Adding, removing and clearing all work
// on the one chain at mount_list and keep mount_list_count in step with it. The built list shares
// no memory with the records, so either can be released without touching the other.
mount_record* mount_list = nullptr;
int16_t trace_mount = 0;

namespace {

uint16_t mount_list_count = 0;  // records in mount_list

enum : uint16_t { kTraceMounted = 65, kTraceUnmounted = 66 };

// A local_alloc copy of text; null when memory runs out.
char* copy_text(const char* text) {
  size_t n = std::strlen(text) + 1;
  // n counts the terminator, so 65534 characters is the longest text copied; a size of 65536 would
  // wrap to 0 in the cast.
  if (n > 65535) return nullptr;
  auto* copy = static_cast<char*>(local_alloc(static_cast<uint16_t>(n)));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

const char* dotted(uint32_t address) { return winsock::inet_ntoa(winsock::in_addr{address}); }

// Returns the link that points at the match, so a caller can unlink it without a second walk; with
// no match it is the null link at the end of the chain.
mount_record** find_record(const char* directory, uint32_t address) {
  mount_record** link = &mount_list;
  while (*link != nullptr &&
         ((*link)->address != address || std::strcmp((*link)->directory, directory) != 0)) {
    link = &(*link)->next;
  }
  return link;
}

// Does not unlink: the caller must take the record out of the chain or overwrite the link to it.
void free_record(mount_record* record) {
  local_free(record->directory);
  local_free(record);
  --mount_list_count;
}

// The last record of the list is the oldest.
void drop_oldest() {
  mount_record** link = &mount_list;
  if (*link == nullptr) return;
  while ((*link)->next != nullptr) link = &(*link)->next;
  free_record(*link);
  *link = nullptr;
}

}  // namespace

void mount_list_add(const char* directory, uint32_t address) {
  mount_record** link = find_record(directory, address);
  // A pair already listed keeps its place and gets no second record, though the mount is still
  // traced.
  if (*link == nullptr) {
    auto* record = static_cast<mount_record*>(local_alloc(sizeof(mount_record)));
    char* copy = record != nullptr ? copy_text(directory) : nullptr;
    if (copy == nullptr) {
      if (record != nullptr) local_free(record);
      return;
    }
    // Comes after both allocations, so running out of memory costs no old record.
    if (mount_list_count >= MOUNT_LIST_MAX) drop_oldest();
    record->address = address;
    record->directory = copy;
    record->next = mount_list;
    mount_list = record;
    ++mount_list_count;
  }
  if (trace_mount) trace_string(kTraceMounted, directory, dotted(address));
}

int16_t mount_list_remove(const char* directory, uint32_t address) {
  mount_record** link = find_record(directory, address);
  mount_record* record = *link;
  if (record == nullptr) return 0;
  *link = record->next;
  // The trace reads record->directory, so it must come before free_record.
  if (trace_mount) trace_string(kTraceUnmounted, record->directory, dotted(address));
  free_record(record);
  return 1;
}

void mount_list_remove_all(uint32_t address) {
  for (mount_record** link = &mount_list; *link != nullptr;) {
    mount_record* record = *link;
    if (record->address != address) {
      link = &record->next;
      continue;
    }
    *link = record->next;
    if (trace_mount) trace_string(kTraceUnmounted, record->directory, dotted(address));
    free_record(record);
  }
}

void mount_list_clear() {
  while (mount_list != nullptr) {
    mount_record* record = mount_list;
    mount_list = record->next;
    free_record(record);
  }
  mount_list_count = 0;
}

// Null means either an empty mount list or no memory.
mountbody* mountlist_build() {
  mountbody* head = nullptr;
  mountbody** tail = &head;
  for (mount_record* record = mount_list; record != nullptr; record = record->next) {
    auto* body = static_cast<mountbody*>(local_alloc(sizeof(mountbody)));
    if (body == nullptr) {
      mountlist_free(head);
      return nullptr;
    }
    *tail = body;
    tail = &body->ml_next;
    uint8_t octets[4];
    std::memcpy(octets, &record->address, 4);
    body->ml_hostname = static_cast<char*>(local_alloc(16));
    body->ml_directory = copy_text(record->directory);
    if (body->ml_hostname == nullptr || body->ml_directory == nullptr) {
      mountlist_free(head);
      return nullptr;
    }
    std::snprintf(body->ml_hostname, 16, "%d.%d.%d.%d", octets[0], octets[1], octets[2],
                  octets[3]);
  }
  return head;
}

void mountlist_free(mountbody* list) {
  while (list != nullptr) {
    mountbody* next = list->ml_next;
    if (list->ml_hostname != nullptr) local_free(list->ml_hostname);
    if (list->ml_directory != nullptr) local_free(list->ml_directory);
    local_free(list);
    list = next;
  }
}
