// The access check of every NFS call: which export a handle belongs to, and
// whether that export lets the caller in, and with what rights.
//
// A caller is let in exactly as a mount of the export would let it in: the
// first record of the table with the export's mount path decides (the last
// line of the exports file for a path written twice), a record without
// clients is open to every caller read-write, and otherwise the first client
// slot with the caller's address gives its read_only.
#include "nfs/nfs_access.hpp"

#include "dosfs/nfs_types.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"

namespace {

// The node the handle's object lies in: a directory itself, or the directory
// that lists a file now (which the server's renames may have changed; a file
// the tree no longer holds is taken where the handle says).
inode_node* object_node(const fhandle_fields& h) {
  if (h.object_id < INODE_TABLE_SIZE) return node_of(h.object_id);
  inode_node* listed = object_directory(h.dir_inode, h.object_id, nullptr);
  return listed != nullptr ? listed : node_of(h.dir_inode);
}

bool is_export_root(uint32_t inode) {
  for (const export_record* r = export_list; r != nullptr; r = r->next) {
    if (r->root_inode == inode) return true;
  }
  return false;
}

}  // namespace

int16_t nfs_check_access(fhandle* handle, uint32_t client_address) {
  fhandle_fields h = fhandle_read(*handle);
  inode_node* n = object_node(h);
  // The virtual root (inode 0) is never an export; the bound guards a
  // damaged parent chain.
  for (uint16_t depth = 0; n != nullptr && n->inode != 0 && depth < INODE_TABLE_SIZE; ++depth) {
    if (n->parent == h.export_parent && is_export_root(n->inode)) {
      for (const export_record* r = export_list; r != nullptr; r = r->next) {
        uint8_t read_only = 0;
        if (r->root_inode == n->inode && decides_mount_path(r) &&
            export_grants(r, client_address, &read_only) == 0) {
          if (read_only) {
            h.read_only = 1;
            *handle = fhandle_make(h);
          }
          return NFS_OK;
        }
      }
      return NFSERR_ACCES;
    }
    n = node_of(n->parent);
  }
  return NFSERR_STALE;
}
