// Directory changes for REMOVE, RENAME, MKDIR and RMDIR, keeping the inode
// tree and the entry lists in step with the disk (listings: listing.cpp).
#include <cstring>

#include "common/memory.hpp"
#include "dosfs/dos_path.hpp"
#include "dosfs/dosfs.hpp"

uint16_t dir_search_attributes = DIR_SEARCH_START;
bool delete_read_only = false;

namespace {

// Whether the object is a name DOS can hold in a directory the tree has.
bool named(const dos_object& o) { return o.dir != nullptr && o.name != nullptr && check_name(o.name); }

// Whether the path names a file with the read-only attribute.
bool read_only_file(const char* path) {
  dos::file_status status;
  return dos::stat(path, &status) == 0 && (status.mode & dos::MODE_REGULAR) &&
         !(status.mode & dos::MODE_WRITE);
}

}  // namespace

nfsstat file_remove(const dos_object& file) {
  if (!named(file)) return NFSERR_NOENT;
  {
    dos_path path(file);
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
  drop_entry(file.dir, file.name);
  return NFS_OK;
}

nfsstat file_rename(const dos_object& source, const dos_object& target) {
  if (!named(source) || !named(target)) return NFSERR_NOENT;
  dos_path from(source);
  dos_path to(target);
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
  rename_entry(source.dir, source.name, target.dir, target.name);
  return NFS_OK;
}

nfsstat make_directory(const dos_object& dir) {
  if (!named(dir)) return NFSERR_NOENT;
  // A directory the tree has no node for could not be used: none is made.
  if (!share_has_room(dir.dir)) return NFSERR_NOSPC;
  dos_path path(dir);
  if (path.text == nullptr) return NFSERR_NOENT;
  if (dos::mkdir(path.text) != 0) return errno_to_nfsstat(dos::get_errno());
  return NFS_OK;
}

nfsstat remove_directory(const dos_object& dir) {
  if (!named(dir)) return NFSERR_NOENT;
  {
    dos_path path(dir);
    if (path.text == nullptr) return NFSERR_NOENT;
    dos::chmod(path.text, dos::MODE_READ | dos::MODE_WRITE);
    // The host keeps no current directory per drive, so no directory needs
    // to be left before the removal.
    if (dos::rmdir(path.text) != 0) return errno_to_nfsstat(dos::get_errno());
  }
  // The node goes whatever letter case the call spelt the name in; a node
  // of exactly that name that no entry lists goes too.
  drop_entry(dir.dir, dir.name);
  remove_path(dir.name, dir.dir->inode);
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
