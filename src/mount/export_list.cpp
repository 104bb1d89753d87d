// The EXPORT list, built from the export table's records: their mount
// paths, and the clients each names as its groups.
#include "mount/export_list.hpp"

#include <cstring>

#include "common/memory.hpp"
#include "exports/export_table.hpp"

namespace {

void free_groups(groupnode* group) {
  while (group != nullptr) {
    groupnode* next = group->gr_next;
    if (group->gr_name != nullptr) local_free(group->gr_name);
    local_free(group);
    group = next;
  }
}

void free_export_list(exportnode* list) {
  while (list != nullptr) {
    exportnode* next = list->ex_next;
    if (list->ex_dir != nullptr) local_free(list->ex_dir);
    free_groups(list->ex_groups);
    local_free(list);
    list = next;
  }
}

// The clients a record names, as written, in their order: who may mount
// it (none: everyone). False when memory runs out (nothing is left).
bool groups_of(const export_record* record, groupnode** out) {
  groupnode** tail = out;
  for (const export_client& client : record->clients) {
    if (client.name == nullptr) break;
    auto* group = static_cast<groupnode*>(local_alloc(sizeof(groupnode)));
    size_t length = std::strlen(client.name);
    char* name = group != nullptr && length < 0xFFFF
                     ? static_cast<char*>(local_alloc(static_cast<uint16_t>(length + 1)))
                     : nullptr;
    if (name == nullptr) {
      if (group != nullptr) local_free(group);
      free_groups(*out);
      *out = nullptr;
      return false;
    }
    std::memcpy(name, client.name, length + 1);
    group->gr_name = name;
    *tail = group;
    tail = &group->gr_next;
  }
  return true;
}

}  // namespace

exportnode* build_export_list() {
  exportnode* first = nullptr;
  exportnode** tail = &first;
  char text[MOUNT_PATH_MAX + 1];
  for (const export_record* record = export_list; record != nullptr; record = record->next) {
    if (!export_mount_path(record, '/', text)) continue;
    auto* node = static_cast<exportnode*>(local_alloc(sizeof(exportnode)));
    char* dir = static_cast<char*>(local_alloc(static_cast<uint16_t>(std::strlen(text) + 1)));
    if (node == nullptr || dir == nullptr) {
      if (node != nullptr) local_free(node);
      if (dir != nullptr) local_free(dir);
      free_export_list(first);
      return nullptr;
    }
    std::strcpy(dir, text);
    node->ex_dir = dir;
    *tail = node;
    tail = &node->ex_next;
    if (!groups_of(record, &node->ex_groups)) {
      free_export_list(first);
      return nullptr;
    }
  }
  return first;
}
