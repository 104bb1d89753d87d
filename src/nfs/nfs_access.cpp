// The access check of every NFS call: which export a handle belongs to, and
// whether that export lets the caller in, and with what rights.
//
// A caller is let in exactly as a mount of the export would let it in: the
// first record of the table with the export's root decides (the last line of
// the exports file naming its directory, in any letter case), a record without
// clients is open to every caller read-write, and otherwise the first client
// slot with the caller's address gives its read_only.
#include "nfs/nfs_access.hpp"

#include <cstring>

#include "dosfs/nfs_types.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "nfs/nfs_handles.hpp"
#include "platform/dos/dos.hpp"

namespace {

constexpr size_t kLongestTreePath = 1024;  // FN2FP's buffer


bool is_export_root(uint32_t inode) {
  for (const export_record* r = export_list; r != nullptr; r = r->next) {
    if (r->root_inode == inode) return true;
  }
  return false;
}

// The root of the handle's export: the node its object (resolved into *o)
// lies in (a directory itself, or the directory that lists a file now,
// which the server's renames may have changed) and up. Null when it belongs
// to none, or the handle is stale.
inode_node* export_root_of(const fhandle_fields& h, handle_object* o) {
  if (!resolve_handle(h, o)) return nullptr;
  inode_node* n = o->node != nullptr ? o->node : o->dir;
  // The virtual root (inode 0) is never an export; the bound guards a
  // damaged parent chain.
  for (uint16_t depth = 0; n != nullptr && n->inode != 0 && depth < INODE_TABLE_SIZE; ++depth) {
    if (n->parent == h.export_parent && is_export_root(n->inode)) return n;
    n = node_of(n->parent);
  }
  return nullptr;
}

}  // namespace

int16_t nfs_check_access(fhandle* handle, uint32_t client_address, const export_record** through,
                         handle_object* object) {
  *through = nullptr;
  fhandle_fields h = fhandle_read(*handle);
  inode_node* root = export_root_of(h, object);
  if (root == nullptr) return NFSERR_STALE;
  for (const export_record* r = export_list; r != nullptr; r = r->next) {
    uint8_t read_only = 0;
    if (r->root_inode == root->inode && decides_export(r) &&
        export_grants(r, client_address, &read_only) == EXPORT_GRANTED) {
      if (read_only) {
        h.read_only = 1;
        *handle = fhandle_make(h);
      }
      *through = r;
      return NFS_OK;
    }
  }
  return NFSERR_ACCES;
}

export_boundary::export_boundary(const export_record* record) {
  if (record == nullptr) return;
  // The export's directory as a DOS path: its drive, then its path as the
  // exports file wrote it. No path of the tree is longer than FN2FP's 1024
  // bytes, so an export whose path is longer holds nothing a call can name:
  // a boundary that no path lies within (a name DOS cannot hold) stands in.
  char directory[2 + kLongestTreePath + 1];
  size_t length = std::strlen(record->path);
  if (length + 3 > sizeof directory) {
    dos::set_boundary("c:\\*");
    return;
  }
  directory[0] = static_cast<char>('a' + record->drive - 1);
  directory[1] = ':';
  std::memcpy(directory + 2, record->path, length + 1);
  dos::set_boundary(directory);
}

export_boundary::~export_boundary() { dos::set_boundary(nullptr); }
