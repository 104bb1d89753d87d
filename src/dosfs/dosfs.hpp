// DOS file access for the NFS handlers: DOS file status as NFS attributes,
// error mapping and name checks; file data; directory listing and changes;
// drive free space. Every operation on an object takes it in one form, the
// dos_object a call resolved it to, composes its DOS path from the inode
// tree (FN2FP of the directory, a backslash, the name) in place, and leaves
// no file open when it returns (but the DOS layer's files kept open, and a
// WRITE whose commit it was asked to put off).
#pragma once

#include <cstdint>

#include "dosfs/nfs_types.hpp"
#include "inode/fhandle.hpp"
#include "inode/inode_tree.hpp"
#include "platform/dos/dos.hpp"

// An object of the DOS file layer as a call resolved it: the directory node
// whose entry list holds it, or is to hold it, and its name there; a null
// name is the directory itself (a drive's top directory, which no directory
// lists by a name of its own). An object a handle named also carries its
// number and the identity of the host object the handle was made for; one
// named by a call's name alone (a name to look up, create or change) has
// number 0 and no identity.
struct dos_object {
  inode_node* dir;
  const char* name;
  uint32_t number;
  object_identity identity;
};
// The object name in directory dir (null: dir itself), named by no handle.
inline dos_object object_in(inode_node* dir, const char* name) { return {dir, name, 0, {}}; }

// --- Attributes, errors and names -----------------------------------------

// Fills every field of attributes from a DOS file status except uid, gid and
// fileid; fsid is the status's device until the caller sets the drive.
void fattr_from_stat(const dos::file_status& status, fattr* attributes);

// The identity of the host object a DOS file status describes, on a drive
// (1 = A:).
object_identity identity_of(const dos::file_status& status, uint8_t drive);

// Attributes of the object, a named one with its number in the directory's
// entry list as fileid (added when new), a directory itself with its inode,
// and the identity of what the host holds there (seen, when given); a
// directory's node takes that identity. A DOS device name is no file of the
// drive: NFSERR_ACCES, and the name is not entered. The caller zero-fills
// attributes.
nfsstat attributes_of(const dos_object& object, fattr* attributes, object_identity* seen = nullptr);

// Applies mode, then size, then mtime (each unless all ones) to the object,
// and returns attributes_of. A change that cannot be made is answered with
// its mapped error; a new size is committed to the disk when commit_writes
// is on. as_creator: the caller stands in for the handle that created the
// file, which may change the length and stamp of a read-only file. An
// object a handle named is changed only while the host holds that object
// under the name: another one there is NFSERR_STALE, and nothing changes.
nfsstat set_attributes(const dos_object& object, const sattr* changes, fattr* attributes,
                       bool as_creator = false);

// The NFS status for a DOS error number (dos::get_errno), always one of RFC
// 1094's: the one mapping of the layer, by which every operation below
// answers a refusal of the DOS layer. A path not found is a stale handle,
// and a number with no NFS meaning is an I/O error. The layer hands its
// results up as statuses; no status ever travels in the DOS error number.
nfsstat errno_to_nfsstat(int16_t code);

// NFS_OK when the directory node's path is a directory on the disk;
// NFSERR_STALE when the disk no longer has it there.
nfsstat directory_present(inode_node* dir);

// 1 when DOS can hold the name, 0 otherwise (callers answer NFSERR_NOENT).
int16_t check_name(const char* name);

// --- File data ----------------------------------------------------------------

// On (the start value): a WRITE, and a length that set_attributes changes,
// put the file's data on the disk (dos::commit) before their reply, so that
// it is on stable storage when the reply leaves, as RFC 1094 expects. Off:
// they return once the host has the data, which it writes back in its own
// time, as an `async` export of Linux's own server does. Start-up sets it.
extern bool commit_writes;

// Reads up to count bytes at offset from the file into buffer, the bytes
// read in *got, and fills its attributes. NFS_OK, NFSERR_STALE when the disk
// no longer has the file there, or has another object there than the one
// the handle was made for, NFSERR_PERM for a directory itself or a drive
// (listed in the tree's virtual root), else the status for the DOS error,
// read as READ reads it:
// DOS reports a read the disk refuses as access denied (5), and a handle it
// lost as 6; to the client they are an I/O error and a device no longer
// there.
nfsstat fileRead(const dos_object& file, uint16_t count, uint32_t offset, uint8_t* buffer,
                 fattr* attributes, uint16_t* got);

// Writes length bytes at offset, first extending the file with zero bytes
// to offset when it is shorter, and commits them to the disk when
// commit_writes is on. A write that cannot store all its bytes, or whose
// commit fails, is an error, never NFS_OK; a file the disk no longer has
// there, or another object in its place, is NFSERR_STALE and nothing is
// written; a directory itself or a drive is NFSERR_PERM. as_creator: the
// caller stands in for the handle that created the file, which may write it
// though it is read-only. awaiting, when given, puts the commit off: the
// file stays open among those awaiting theirs, and *awaiting is its place
// there (1 ... WRITTEN_FILES), 0 when nothing awaits (no commit is due, the
// write failed, or it was committed at once because every place was taken).
nfsstat file_write(const dos_object& file, uint16_t length, uint32_t offset, const uint8_t* data,
                   fattr* attributes, bool as_creator = false, uint16_t* awaiting = nullptr);
// Files awaiting their commit at once, at most.
constexpr uint16_t WRITTEN_FILES = 16;
// Commits each file awaiting its commit, once for all the writes put off
// since the last call, and closes it; status[place - 1] is each one's
// outcome (NFS_OK, or the mapped error of the commit). The number of places
// filled.
uint16_t commit_written_files(nfsstat status[WRITTEN_FILES]);

// Creates the file (read-only unless changes->mode has a write bit), or
// cuts an existing one to length 0; fills its attributes and number, and the
// identity of the file made (seen, when given). A DOS device name is no
// file: NFSERR_ACCES.
nfsstat file_create(const dos_object& made, const sattr* changes, fattr* attributes,
                    object_identity* seen = nullptr);

// --- Directories ----------------------------------------------------------------

// The DOS attribute mask of directory listings (menu Control): hidden (0x02),
// system (0x04) and directory (0x10) entries are listed only when their bit
// is set. Start value DIR_SEARCH_START: directories and hidden files.
constexpr uint16_t DIR_SEARCH_START = 0x0012;
extern uint16_t dir_search_attributes;

// On: REMOVE deletes a read-only file too, as Unix lets the directory's
// owner (trees unpacked from archives, version-control checkouts). Off (the
// start value): a read-only file is not deleted, as on DOS. Start-up sets it.
extern bool delete_read_only;

// --- Listings (listing.cpp) ---------------------------------------------------
// A directory's entry list follows what a listing of it shows. A directory
// listed before is brought up to date by the changes its host directory
// reported since, each name examined alone; one whose changes cannot be
// told is read whole, in place (names keep their numbers and cookies, names
// gone are forgotten), a slice of host entries at a time between calls.

// Re-lists the directory inode into its entry list now, whole, keeping the
// numbers of names it already had. NFS_OK, or NFSERR_EXIST when the list
// cannot be made (no such directory node, no memory for the list).
nfsstat list_directory(uint32_t inode);
// For a listing from its start (READDIR cookie 0): the changes applied, or
// the reading of the whole directory begun or taken one slice further.
// NFS_OK, or NFSERR_EXIST as for list_directory. A directory that cannot be
// searched lists as empty.
nfsstat listing_refresh(inode_node* dir);
// Whether dir's list holds everything its last listing found: no reading
// of it runs, and none was left unfinished.
bool listing_complete(const inode_node* dir);
// One more slice of the reading of dir, begun when none runs; NFS_OK, or
// NFSERR_EXIST.
nfsstat listing_advance(inode_node* dir);
// One slice of the reading that waited longest, for the event loop to run
// when no call waits; false when no reading runs any more.
bool listing_background_step();
// Ends every reading still running (their directories are read anew when
// next listed), closing what they hold open.
void listings_end();

// --- Changes of names -----------------------------------------------------------
// Each takes named objects: a directory itself is never removed, renamed or
// made (NFSERR_NOENT).
nfsstat file_remove(const dos_object& file);
// Renames, and the object keeps its number (rename_entry); when the rename
// cannot be made, both names and the tree stay as they were.
nfsstat file_rename(const dos_object& from, const dos_object& to);
nfsstat make_directory(const dos_object& dir);
nfsstat remove_directory(const dos_object& dir);
// Size and free space of a drive (1 = A:) in 1024-byte blocks; tsize is the
// service's to fill.
nfsstat disk_status(statfsokres* info, int16_t drive);
