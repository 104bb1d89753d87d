// DOS file status as NFS attributes, the application of settable attributes,
// the one table of DOS errors to statuses and the check of client-supplied
// names.
#include <cstring>

#include "dosfs/dos_path.hpp"
#include "dosfs/dosfs.hpp"

namespace {

struct error_row {
  int16_t dos_error;
  nfsstat status;
};

// Every DOS error number with the status a client is told for it. Every
// path the server composes takes its directory part from the tree, so a
// path not found means a directory the tree holds is gone: the handle that
// named it is stale. The numbers with no NFS meaning of their own are
// failures of the disk as far as a client can tell.
constexpr error_row kErrorTable[] = {
    {dos::ERROR_NO_FILE, NFSERR_NOENT},
    {dos::ERROR_NO_PATH, NFSERR_STALE},
    {dos::ERROR_TOO_MANY_OPEN, NFSERR_IO},
    {dos::ERROR_ACCESS, NFSERR_ACCES},
    {dos::ERROR_BAD_HANDLE, NFSERR_IO},
    {dos::ERROR_INVALID_DRIVE, NFSERR_NODEV},
    {dos::ERROR_CURRENT_DIRECTORY, NFSERR_NOTEMPTY},
    {dos::ERROR_NOT_SAME_DEVICE, NFSERR_EXIST},
    {dos::ERROR_TOO_LARGE, NFSERR_FBIG},
    {dos::ERROR_NO_SPACE, NFSERR_NOSPC},
    {dos::ERROR_READ_ONLY_MEDIUM, NFSERR_ROFS},
    {dos::ERROR_EXISTS, NFSERR_EXIST},
    {dos::ERROR_NOT_DIRECTORY, NFSERR_NOTDIR},
    {dos::ERROR_IS_DIRECTORY, NFSERR_ISDIR},
    {dos::ERROR_DIR_NOT_EMPTY, NFSERR_NOTEMPTY},
};

uint32_t widen(int16_t value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

nfsstat last_error() { return errno_to_nfsstat(dos::get_errno()); }

// Stamps a file or directory by its path; the creator's stand-in stamps its
// file through a handle, which the read-only attribute does not stop.
int16_t stamp(const char* path, const dos::utimbuf* times, bool as_creator) {
  if (!as_creator) return dos::utime(path, times);
  int16_t handle = dos::open(path, dos::OPEN_WRITE | dos::OPEN_CREATOR);
  if (handle < 0) return -1;
  int16_t result = dos::futime(handle, times);
  int16_t code = dos::get_errno();
  dos::close(handle);
  if (result != 0) dos::set_errno(code);
  return result;
}

}  // namespace

nfsstat errno_to_nfsstat(int16_t code) {
  for (const auto& row : kErrorTable) {
    if (row.dos_error == code) return row.status;
  }
  return NFSERR_IO;
}

nfsstat directory_present(inode_node* dir) {
  dos_path path(object_in(dir, nullptr), true);
  if (path.text == nullptr) return NFSERR_IO;
  dos::file_status status;
  if (dos::stat(path.text, &status) != 0) {
    nfsstat gone = errno_to_nfsstat(dos::get_errno());
    return gone == NFSERR_NOENT ? NFSERR_STALE : gone;
  }
  return (status.mode & dos::MODE_DIRECTORY) ? NFS_OK : NFSERR_STALE;
}

int16_t check_name(const char* name) {
  if (name == nullptr) return 0;
  for (const char* p = name; *p != 0; ++p) {
    if (!dos::is_name_char(static_cast<uint8_t>(*p))) return 0;
  }
  return 1;
}

void fattr_from_stat(const dos::file_status& status, fattr* attributes) {
  attributes->nlink = static_cast<uint32_t>(status.nlink);
  attributes->mode = 0;
  attributes->rdev = widen(status.device);
  attributes->blocksize = 1024;
  attributes->size = static_cast<uint32_t>(status.size);
  attributes->blocks = attributes->size / 1024;
  if (attributes->size > 0 && attributes->size < 1024) attributes->blocks = 1;
  attributes->fsid = widen(status.device);
  attributes->atime = nfstime{status.atime, 0};
  attributes->mtime = nfstime{status.mtime, 0};
  attributes->ctime = nfstime{status.ctime, 0};

  // Type tests in order, a later match overriding an earlier one.
  attributes->type = NFNON;
  if (status.mode & dos::MODE_DIRECTORY) {
    attributes->type = NFDIR;
    attributes->mode = 0040777;
    attributes->size = 2048;
  }
  if (status.mode & dos::MODE_REGULAR) {
    attributes->type = NFREG;
    attributes->mode = 0100000;
  }
  if (status.mode & (0x1000 | dos::MODE_CHARACTER_DEVICE)) attributes->type = NFBLK;
  if (status.mode & dos::MODE_CHARACTER_DEVICE) attributes->type = NFCHR;

  if (status.mode & dos::MODE_WRITE) attributes->mode |= 0222;
  if (status.mode & dos::MODE_READ) attributes->mode |= 0555;
  if (status.mode & dos::MODE_EXECUTE) attributes->mode |= 0111;
}

object_identity identity_of(const dos::file_status& status, uint8_t drive) {
  return {drive, status.file_id, status.birth};
}

nfsstat attributes_of(const dos_object& object, fattr* attributes, object_identity* seen) {
  const char* name = object.name;
  if (name != nullptr && !check_name(name)) return NFSERR_NOENT;
  dos::file_status status;
  {
    // Without a name the path ends in the separator, so a drive's top
    // directory is queried as its root.
    dos_path path(object, true);
    if (path.text == nullptr) return NFSERR_NOENT;
    if (dos::stat(path.text, &status) != 0) return last_error();
  }
  // A device name (NUL, CON.TXT ...) answers in every directory, but no file
  // of that name can exist there; as an object of no file type it would
  // hold a client that opens it.
  if (status.mode & dos::MODE_CHARACTER_DEVICE) return NFSERR_ACCES;
  inode_node* node = object.dir;
  fattr_from_stat(status, attributes);
  object_identity identity = identity_of(status, node->drive);
  if (name != nullptr) {
    attributes->fileid = entry_number(&node->names, name, node, attributes->mode, &identity);
  } else {
    attributes->fileid = node->inode;
    note_identity(node, identity);
  }
  if (seen != nullptr) *seen = identity;
  attributes->fsid = node->drive;
  // Number 0 is the tree's virtual root: the name could not be entered (no
  // memory), and a handle made from it would name the wrong object.
  if (name != nullptr && attributes->fileid == 0) return NFSERR_IO;
  return NFS_OK;
}

nfsstat set_attributes(const dos_object& object, const sattr* changes, fattr* attributes,
                       bool as_creator) {
  const uint16_t creator = as_creator ? dos::OPEN_CREATOR : 0;
  if (object.name != nullptr && !check_name(object.name)) return NFSERR_NOENT;
  if (object.dir == nullptr) return NFSERR_NOENT;
  if (identity_known(object.identity)) {
    dos_path path(object, true);
    dos::file_status status;
    if (path.text == nullptr) return NFSERR_NOENT;
    if (dos::stat(path.text, &status) != 0) return last_error();
    if (!same_object(identity_of(status, object.dir->drive), object.identity)) return NFSERR_STALE;
  }
  // A size DOS cannot hold (2 GB and more) is a file too large, and then
  // nothing else is changed either.
  if (changes->size != SATTR_UNCHANGED && changes->size > 0x7FFFFFFFu) return NFSERR_FBIG;
  {
    dos_path path(object);
    if (path.text == nullptr) return NFSERR_NOENT;
    if (changes->mode != SATTR_UNCHANGED) {
      uint16_t pmode = 0;
      if (changes->mode & 0222) pmode |= dos::MODE_WRITE;
      if (changes->mode & 0444) pmode |= dos::MODE_READ;
      if (changes->mode & 0111) pmode |= dos::MODE_EXECUTE;
      if (dos::chmod(path.text, pmode) != 0) return last_error();
    }
    if (changes->size != SATTR_UNCHANGED) {
      int16_t handle = dos::open(path.text, dos::OPEN_READ_WRITE | creator);
      if (handle < 0) return last_error();
      int16_t result = dos::chsize(handle, static_cast<int32_t>(changes->size));
      if (result == 0 && commit_writes) result = dos::commit(handle);
      if (result != 0) {
        nfsstat status = last_error();
        dos::close(handle);
        return status;
      }
      dos::close(handle);
    }
    if (changes->mtime.seconds != SATTR_UNCHANGED) {
      dos::utimbuf times{changes->mtime.seconds, changes->mtime.seconds};
      if (stamp(path.text, &times, as_creator) != 0) return last_error();
    }
  }
  return attributes_of(object, attributes);
}
