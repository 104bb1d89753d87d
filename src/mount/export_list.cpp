// The EXPORT list, built from the export table's records and their mount
// paths.
#include "mount/export_list.hpp"

#include <cstring>

#include "common/memory.hpp"
#include "exports/export_table.hpp"

namespace {

// Also takes a null or partly built list, so the failure path below can pass whatever has been
// linked so far.
void free_export_list(exportnode* list) {
  while (list != nullptr) {
    exportnode* next = list->ex_next;
    if (list->ex_dir != nullptr) local_free(list->ex_dir);
    local_free(list);
    list = next;
  }
}

}  // namespace

exportnode* build_export_list() {
  exportnode* first = nullptr;
  exportnode** tail = &first;
  char text[MOUNT_PATH_MAX + 1];
  for (const export_record* record = export_list; record != nullptr; record = record->next) {
    // A record that yields no mount path is skipped, not treated as a failure.
    if (!export_mount_path(record, '/', text)) continue;
    auto* node = static_cast<exportnode*>(local_alloc(sizeof(exportnode)));
    char* dir = static_cast<char*>(local_alloc(static_cast<uint16_t>(std::strlen(text) + 1)));
    if (node == nullptr || dir == nullptr) {
      if (node != nullptr) local_free(node);
      if (dir != nullptr) local_free(dir);
      // The current node was never linked, so it is freed separately above; this call releases
      // only the finished nodes before it.
      free_export_list(first);
      return nullptr;
    }
    std::strcpy(dir, text);
    node->ex_dir = dir;
    *tail = node;
    // Neither ex_next nor ex_groups is set here, so the list's end relies on local_alloc returning
    // zeroed memory.
    tail = &node->ex_next;
  }
  return first;
}
