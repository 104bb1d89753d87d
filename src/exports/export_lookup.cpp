// The export table seen from the mount service: the access check of a mount
// request, and the mount path by which a request or the export list names an
// export: "/" (or "\"), the drive letter in lower case, then the path as
// written with one final separator dropped: /c for C:\, /d/USERS for D:\USERS\.
#include <cstring>

#include "exports/export_table.hpp"
#include "platform/dos/names.hpp"

namespace {

// A mount path begins with the separator and the drive letter ("/c").
constexpr size_t kDrivePrefix = 2;

}  // namespace

bool export_mount_path(const export_record* record, char sep, char (&out)[MOUNT_PATH_MAX + 1]) {
  size_t length = std::strlen(record->path);
  if (length + kDrivePrefix > MOUNT_PATH_MAX) return false;
  out[0] = sep;
  out[1] = static_cast<char>('a' + record->drive - 1);
  std::memcpy(out + kDrivePrefix, record->path, length + 1);
  size_t end = length + kDrivePrefix;
  if (out[end - 1] == '\\') out[--end] = '\0';
  for (size_t i = 0; i < end; ++i) {
    if (out[i] == '\\') out[i] = sep;
  }
  return true;
}

namespace {

// A grant names the export's root; an export whose directory could not be
// entered into the tree (root inode 0) has no root to hand out.
const export_record* grant(const export_record* record, uint8_t access, uint8_t* read_only, int16_t* status) {
  if (record->root_inode == 0) {
    *status = EXPORT_NOT_FOUND;
    return nullptr;
  }
  *read_only = access;
  *status = EXPORT_GRANTED;
  return record;
}

// Whether path begins with the mount path text (length bytes) followed by a
// separator or its end.
bool holds_path(const char* text, size_t length, const char* path) {
  for (size_t i = 0; i < length; ++i) {
    if (path[i] == '\0' || dos::fold_char(path[i]) != dos::fold_char(text[i])) return false;
  }
  return path[length] == '\0' || path[length] == '\\';
}

}  // namespace

bool decides_export(const export_record* record) {
  char mine[MOUNT_PATH_MAX + 1];
  char other[MOUNT_PATH_MAX + 1];
  bool have_mine = export_mount_path(record, '\\', mine);
  for (const export_record* p = export_list; p != record && p != nullptr; p = p->next) {
    if (record->root_inode != 0 ? p->root_inode == record->root_inode
                                : !have_mine || (export_mount_path(p, '\\', other) && std::strcmp(other, mine) == 0)) {
      return false;
    }
  }
  return true;
}

// The record that decides for the export record stands for.
const export_record* decider_of(const export_record* record) {
  for (const export_record* p = export_list; p != nullptr; p = p->next) {
    if (decides_export(p) && (p == record || (record->root_inode != 0 && p->root_inode == record->root_inode))) return p;
  }
  return record;
}

int16_t export_grants(const export_record* record, uint32_t client_address, uint8_t* read_only) {
  if (record->clients[0].name == nullptr) {
    *read_only = 0;
    return EXPORT_GRANTED;
  }
  for (const export_client& client : record->clients) {
    if (client.name == nullptr) break;
    if (client.address == client_address) {
      *read_only = client.read_only;
      return EXPORT_GRANTED;
    }
  }
  return EXPORT_REFUSED;
}

const export_record* find_export(const char* path, uint32_t client_address, uint8_t* read_only,
                                 int16_t* status, const char** rest) {
  char text[MOUNT_PATH_MAX + 1];
  const export_record* holder = nullptr;
  size_t longest = 0;
  // The longest mount path holds the path; of two that differ only in
  // letter case (exports of "pub" and "PUB") the one spelt as the path is.
  bool exact = false;
  for (const export_record* record = export_list; record != nullptr; record = record->next) {
    if (!export_mount_path(record, '\\', text)) continue;
    size_t length = std::strlen(text);
    if (length < longest || !holds_path(text, length, path)) continue;
    bool spelt = std::strncmp(text, path, length) == 0;
    if (length > longest || (spelt && !exact)) {
      holder = record;
      longest = length;
      exact = spelt;
    }
  }
  // The export's deciding line: the last line of the file naming its
  // directory.
  if (holder != nullptr) holder = decider_of(holder);
  if (holder == nullptr) {
    *status = EXPORT_NOT_FOUND;
    return nullptr;
  }
  if (rest != nullptr) *rest = path + longest;
  uint8_t access = 0;
  *status = export_grants(holder, client_address, &access);
  if (*status != EXPORT_GRANTED) return nullptr;
  return grant(holder, access, read_only, status);
}
