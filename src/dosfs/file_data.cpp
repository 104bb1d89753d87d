// File contents between the disk and the NFS handlers: READ, WRITE and
// CREATE. Each opens its file (READ and WRITE one the DOS layer keeps open
// between calls), does its work, takes the status for the reply's
// attributes and closes the file before returning; a WRITE whose commit is
// put off leaves its file open until the commit.
#include "common/trace.hpp"
#include "dosfs/dos_path.hpp"
#include "dosfs/dosfs.hpp"

bool commit_writes = true;

namespace {

constexpr uint32_t kLargestOffset = 0x7FFFFFFF;  // DOS positions are signed 32-bit

// Whether an open failed because the disk no longer has the file where the
// tree says (removed or renamed behind the server): the handle is stale.
bool file_gone(int16_t code) { return code == dos::ERROR_NO_FILE || code == dos::ERROR_NO_PATH; }

// READ's status for a DOS error (see fileRead).
nfsstat read_status(int16_t code) {
  if (code == dos::ERROR_ACCESS) return NFSERR_IO;
  if (code == dos::ERROR_BAD_HANDLE) return NFSERR_NXIO;
  return errno_to_nfsstat(code);
}

// The file's length as it was opened; -1 when unknown.
int32_t length_at_open(int16_t file) {
  dos::file_status opened;
  return (dos::open_status(file, &opened) == 0) ? opened.size : -1;
}

void finish_attributes(const dos::file_status& status, const dos_object& file, fattr* attributes) {
  fattr_from_stat(status, attributes);
  attributes->fileid = file.number;
  attributes->fsid = file.dir->drive;
}

// Whether the object is no file: a directory itself, or a drive (listed in
// the tree's virtual root).
bool no_file(const dos_object& file) { return file.name == nullptr || file.dir->inode == 0; }

// Whether the file opened is the object the handle was made for: another
// one under the name (the first removed and made again, or replaced by a
// rename on the host) makes the handle stale.
bool opened_as_meant(int16_t handle, const dos_object& file) {
  object_identity opened{file.dir->drive, 0, 0};
  return dos::open_identity(handle, &opened.file_id, &opened.birth) == 0 && same_object(opened, file.identity);
}

// Opens the object's file, kept by the DOS layer between calls, with flags:
// NFS_OK and *file, or why not: NFSERR_PERM for no file, NFSERR_STALE when
// the disk no longer has the file there or has another object in its place,
// else the open's error as status_of gives it. no_memory_line, when given,
// is traced when the file's path cannot be made.
nfsstat open_file_of(const dos_object& place, uint16_t flags, nfsstat (*status_of)(int16_t),
                     const char* no_memory_line, int16_t* file) {
  if (place.dir == nullptr) return NFSERR_STALE;
  if (no_file(place)) return NFSERR_PERM;
  {
    dos_path path(place);
    if (path.text == nullptr) {
      if (no_memory_line != nullptr) trace_printf("%s", no_memory_line);
      return NFSERR_STALE;
    }
    *file = dos::open_kept(path.text, flags);
  }
  if (*file < 0) {
    int16_t code = dos::get_errno();
    return file_gone(code) ? NFSERR_STALE : status_of(code);
  }
  if (!opened_as_meant(*file, place)) {
    dos::close(*file);
    return NFSERR_STALE;
  }
  return NFS_OK;
}

// The files whose commit is put off: the handle of each, open until
// commit_written_files, and the object it is.
struct awaiting_commit {
  int16_t handle;
  object_identity identity;
};
awaiting_commit awaiting_files[WRITTEN_FILES];
uint16_t awaiting_count = 0;

// The file's place among those awaiting their commit, keeping handle open
// there when it is the first of its object: 0 when every place is taken.
uint16_t await_commit(int16_t handle, const object_identity& identity, bool* kept) {
  *kept = false;
  for (uint16_t i = 0; i < awaiting_count; ++i) {
    if (same_object(awaiting_files[i].identity, identity)) return static_cast<uint16_t>(i + 1);
  }
  if (awaiting_count >= WRITTEN_FILES) return 0;
  awaiting_files[awaiting_count++] = {handle, identity};
  *kept = true;
  return awaiting_count;
}

}  // namespace

nfsstat fileRead(const dos_object& place, uint16_t count, uint32_t offset, uint8_t* buffer,
                 fattr* attributes, uint16_t* got) {
  *got = 0;
  int16_t file;
  nfsstat opened = open_file_of(place, dos::OPEN_READ, read_status,
                                "fileRead: responding error because of no Memory", &file);
  if (opened != NFS_OK) return opened;

  int32_t n = 0;
  bool positioned = offset <= kLargestOffset &&
                    dos::lseek(file, static_cast<int32_t>(offset), dos::ORIGIN_START) >= 0;
  if (!positioned) {
    // A position no DOS file can reach lies past the end: nothing to read.
    int32_t length = dos::filelength(file);
    if (length < 0 || offset < static_cast<uint32_t>(length)) {
      nfsstat status = read_status(dos::get_errno());
      dos::close(file);
      trace_printf("fileRead: Error in seek");
      return status;
    }
  } else {
    n = dos::read(file, buffer, count);
    if (n < 0) {
      nfsstat status = read_status(dos::get_errno());
      dos::close(file);
      return status;
    }
  }
  // Reading changes nothing DOS shows of a file, so its status as opened is
  // its status now.
  dos::file_status status;
  if (dos::open_status(file, &status) != 0) {
    nfsstat failed = read_status(dos::get_errno());
    dos::close(file);
    trace_printf("fileRead: Error in stat");
    return failed;
  }
  finish_attributes(status, place, attributes);
  dos::close(file);
  *got = static_cast<uint16_t>(n);
  return NFS_OK;
}

nfsstat file_write(const dos_object& place, uint16_t length, uint32_t offset, const uint8_t* data,
                   fattr* attributes, bool as_creator, uint16_t* awaiting) {
  if (awaiting != nullptr) *awaiting = 0;
  int16_t file;
  uint16_t flags = dos::OPEN_WRITE | (as_creator ? dos::OPEN_CREATOR : 0);
  nfsstat opened = open_file_of(place, flags, errno_to_nfsstat, nullptr, &file);
  if (opened != NFS_OK) return opened;

  nfsstat status = NFS_OK;
  bool kept_open = false;  // among the files awaiting their commit
  // A write whose end would pass the largest DOS file writes nothing.
  if (offset > kLargestOffset || length > kLargestOffset - offset) {
    status = errno_to_nfsstat(dos::ERROR_TOO_LARGE);
  } else {
    // The gap up to offset reads as zero bytes once the file reaches past it:
    // a data write at offset makes it so by itself, and a write of nothing
    // by the length change, neither holding the loop for a long gap. The
    // length change's failure is not reported, as nothing else depends on it.
    if (length == 0) {
      int32_t current = length_at_open(file);
      if (current >= 0 && offset > static_cast<uint32_t>(current)) {
        dos::chsize(file, static_cast<int32_t>(offset));
      }
    } else {
      if (dos::lseek(file, static_cast<int32_t>(offset), dos::ORIGIN_START) < 0) {
        status = errno_to_nfsstat(dos::get_errno());
      } else {
        dos::set_errno(0);
        int32_t written = dos::write(file, data, length);
        if (written != length) {
          // A short write (full disk) is a failure, not a success.
          int16_t code = dos::get_errno();
          status = errno_to_nfsstat(code != 0 ? code : dos::ERROR_NO_SPACE);
        }
      }
    }
    if (status == NFS_OK && commit_writes && awaiting != nullptr) {
      *awaiting = await_commit(file, place.identity, &kept_open);
    }
    if (status == NFS_OK && commit_writes && (awaiting == nullptr || *awaiting == 0) && dos::commit(file) != 0) {
      status = errno_to_nfsstat(dos::get_errno());
    }
    // Nothing of a refused write stays: a file it lengthened (by the gap or
    // by part of the data) gets its old length back.
    if (status != NFS_OK) {
      int32_t current = length_at_open(file);
      if (current >= 0 && dos::filelength(file) > current) dos::chsize(file, current);
    }
  }
  dos::file_status file_status;
  if (dos::fstat(file, &file_status) != 0) {
    status = errno_to_nfsstat(dos::get_errno());
  } else {
    finish_attributes(file_status, place, attributes);
  }
  if (!kept_open) dos::close(file);
  return status;
}

uint16_t commit_written_files(nfsstat status[WRITTEN_FILES]) {
  uint16_t n = awaiting_count;
  for (uint16_t i = 0; i < n; ++i) {
    int16_t handle = awaiting_files[i].handle;
    status[i] = dos::commit(handle) == 0 ? NFS_OK : errno_to_nfsstat(dos::get_errno());
    dos::close(handle);
  }
  awaiting_count = 0;
  return n;
}

nfsstat file_create(const dos_object& made, const sattr* changes, fattr* attributes,
                    object_identity* seen) {
  inode_node* dir = made.dir;
  const char* name = made.name;
  if (dir == nullptr || name == nullptr || !check_name(name)) return NFSERR_NOENT;
  dos_path path(made);
  if (path.text == nullptr) return NFSERR_NOENT;
  uint16_t pmode = dos::MODE_READ;
  if (changes->mode & 0222) pmode |= dos::MODE_WRITE;
  int16_t file = dos::creat(path.text, pmode);
  if (file < 0) return errno_to_nfsstat(dos::get_errno());
  dos::close(file);
  dos::file_status status;
  if (dos::stat(path.text, &status) != 0) return errno_to_nfsstat(dos::get_errno());
  // A device name opens the device; DOS makes no file of that name.
  if (status.mode & dos::MODE_CHARACTER_DEVICE) return NFSERR_ACCES;
  fattr_from_stat(status, attributes);
  attributes->fsid = dir->drive;
  object_identity identity = identity_of(status, dir->drive);
  attributes->fileid = entry_number(&dir->names, name, dir, attributes->mode, &identity);
  if (seen != nullptr) *seen = identity;
  return NFS_OK;
}
