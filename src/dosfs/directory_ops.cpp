// Directory changes for REMOVE, RENAME, MKDIR and RMDIR, keeping the inode
// tree and the entry lists in step with the disk (listings: listing.cpp).
#include <cstring>

#include "common/memory.hpp"
#include "dosfs/dos_path.hpp"
#include "dosfs/dosfs.hpp"

uint16_t dir_search_attributes = DIR_SEARCH_START;
bool delete_read_only = false;

namespace {

bool names_valid(const char* a, const char* b = "") { return check_name(a) && check_name(b); }

// Whether the path names a file with the read-only attribute.
bool read_only_file(const char* path) {
  dos::file_status status;
  return dos::stat(path, &status) == 0 && (status.mode & dos::MODE_REGULAR) &&
         !(status.mode & dos::MODE_WRITE);
}

}  // namespace

nfsstat file_remove(inode_node* dir, const char* name) {
  if (name == nullptr || !check_name(name)) return NFSERR_NOENT;
  {
    dos_path path(dir->inode, name);
    if (path.text == nullptr) return NFSERR_NOENT;
    // The attribute is lifted for the deletion alone, and given back when
    // the file stays.
    bool lifted = delete_read_only && read_only_file(path.text) &&
                  dos::chmod(path.text, dos::MODE_READ | dos::MODE_WRITE) == 0;
    if (dos::unlink(path.text) != 0) {
      nfsstat status = errno_to_nfsstat(dos::get_errno());
      if (lifted) dos::chmod(path.text, dos::MODE_READ);
      return status;
    }
  }
  drop_entry(dir, name);
  return NFS_OK;
}

nfsstat file_rename(inode_node* from_dir, const char* from_name, inode_node* to_dir,
                    const char* to_name) {
  if (from_name == nullptr || to_name == nullptr || !names_valid(from_name, to_name)) {
    return NFSERR_NOENT;
  }
  dos_path from(from_dir->inode, from_name);
  dos_path to(to_dir->inode, to_name);
  if (from.text == nullptr || to.text == nullptr) return NFSERR_NOENT;

  // A read-only target loses its attribute so that it can be replaced; the
  // renamed file keeps the attribute it had (also when both names are
  // spellings of the same file, whose attribute the target's change took).
  // The target is replaced by the rename itself in one step, never deleted
  // beforehand, so a rename that cannot be made loses nothing.
  bool from_read_only = read_only_file(from.text);
  bool to_read_only = read_only_file(to.text);
  dos::chmod(to.text, dos::MODE_READ | dos::MODE_WRITE);
  if (dos::rename(from.text, to.text) != 0) {
    nfsstat status = errno_to_nfsstat(dos::get_errno());
    // Nothing changed: give back the attributes taken away above.
    if (from_read_only) dos::chmod(from.text, dos::MODE_READ);
    if (to_read_only) dos::chmod(to.text, dos::MODE_READ);
    return status;
  }
  if (from_read_only) dos::chmod(to.text, dos::MODE_READ);
  rename_entry(from_dir, from_name, to_dir, to_name);
  return NFS_OK;
}

nfsstat make_directory(inode_node* dir, const char* name) {
  if (name == nullptr || !check_name(name)) return NFSERR_NOENT;
  // A directory the tree has no node for could not be used: none is made.
  if (!share_has_room(dir)) return NFSERR_NOSPC;
  dos_path path(dir->inode, name);
  if (path.text == nullptr) return NFSERR_NOENT;
  if (dos::mkdir(path.text) != 0) return errno_to_nfsstat(dos::get_errno());
  return NFS_OK;
}

nfsstat remove_directory(inode_node* dir, const char* name) {
  if (name == nullptr || !check_name(name)) return NFSERR_NOENT;
  {
    dos_path path(dir->inode, name);
    if (path.text == nullptr) return NFSERR_NOENT;
    dos::chmod(path.text, dos::MODE_READ | dos::MODE_WRITE);
    // The host keeps no current directory per drive, so no directory needs
    // to be left before the removal.
    if (dos::rmdir(path.text) != 0) return errno_to_nfsstat(dos::get_errno());
  }
  // The node goes whatever letter case the call spelt the name in; a node
  // of exactly that name that no entry lists goes too.
  drop_entry(dir, name);
  remove_path(name, dir->inode);
  return NFS_OK;
}

nfsstat disk_status(statfsokres* info, int16_t drive) {
  dos::diskfree space;
  dos::getdiskfree(static_cast<uint16_t>(drive), &space);
  if (space.sectors_per_cluster == 0) return errno_to_nfsstat(dos::get_errno());
  uint32_t cluster_bytes = static_cast<uint32_t>(space.bytes_per_sector) * space.sectors_per_cluster;
  info->bsize = 1024;
  info->blocks = static_cast<uint32_t>(space.total_clusters) * cluster_bytes / 1024;
  info->bfree = static_cast<uint32_t>(space.avail_clusters) * cluster_bytes / 1024;
  info->bavail = info->bfree;
  return NFS_OK;
}
