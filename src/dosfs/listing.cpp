// Directory listings: a directory's entry list kept in step with what a DOS
// listing of it shows, at a cost that follows what changed rather than the
// directory's size.
//
// A directory listed before is brought up to date by its changes alone: the
// DOS layer tells which names its watch reported changed since the last
// listing, and those whose changes no watch sees (host links, files with
// other names); each is examined and met or found gone, and so are the
// entries that calls entered since (a LOOKUP's name, which no listing has
// confirmed). Where the changes cannot be told (a directory never listed,
// its watch ended or lost reports, the mask changed), the whole directory is
// read: in place, so that every name keeps its number and cookie, and a slice
// of kSliceEntries host entries at a time. A READDIR reads one slice, and
// more only when its reply reaches the end of the list while the reading
// runs (a listing must not end before the directory does); the rest is read
// between calls (listing_background_step). At most kMostReadings readings
// run at once, each holding its host directory open; past that the one that
// waited longest is dropped, and its directory read anew when next listed.
#include <cstring>

#include "dosfs/dos_path.hpp"
#include "dosfs/dosfs.hpp"

namespace {

constexpr uint32_t kSliceEntries = 1024;
constexpr int kMostReadings = 8;
constexpr size_t kLongestName = 255;

struct reading {
  uint32_t inode;
  uint32_t serial;         // 0: the slot is free
  uint16_t mask;           // the search mask it reads with
  bool pending;            // found holds an entry not met yet
  uint32_t last_step;      // when it last read a slice
  dos::find_record found;  // the search
};
reading readings[kMostReadings];
uint32_t last_serial = 0;
uint32_t steps = 0;

listing_mark& mark_of(inode_node* dir) { return dir->names.book->listing; }

// The directory whose reading r is, while its list still waits for it.
inode_node* directory_of(const reading& r) {
  inode_node* dir = r.serial != 0 ? node_of(r.inode) : nullptr;
  return dir != nullptr && dir->names.book->listing.reading == r.serial ? dir : nullptr;
}

reading* reading_of(const inode_node* dir) {
  for (reading& r : readings) {
    if (r.serial != 0 && r.inode == dir->inode && directory_of(r) == dir) return &r;
  }
  return nullptr;
}

// Ends a reading before its end: its directory's list stays incomplete.
void drop_reading(reading* r) {
  if (inode_node* dir = directory_of(*r)) mark_of(dir).reading = 0;
  dos::findclose(&r->found);
  r->serial = 0;
}

// A free slot, made by dropping the reading that waited longest.
reading* free_slot() {
  reading* oldest = nullptr;
  for (reading& r : readings) {
    if (r.serial != 0 && directory_of(r) == nullptr) drop_reading(&r);
    if (r.serial == 0) return &r;
    if (oldest == nullptr || r.last_step < oldest->last_step) oldest = &r;
  }
  drop_reading(oldest);
  return oldest;
}

object_identity identity_of(const inode_node* dir, const dos::find_record& found) {
  return object_identity{dir->drive, found.file_id, 0};
}

// What the directory's reading or search for changes found of one name.
bool take_found(inode_node* dir, const dos::find_record& found) {
  if (found.gone) {
    reading_gone(dir, found.name);
    return true;
  }
  object_identity seen = identity_of(dir, found);
  return reading_meet(dir, found.name, found.attrib, &seen);
}

void completed(inode_node* dir, uint16_t mask, const dos::change_mark& changes) {
  reading_end(dir);
  listing_mark& mark = mark_of(dir);
  mark.complete = true;
  mark.mask = mask;
  mark.watch = changes.watch;
  mark.serial = changes.serial;
}

// Reads at most budget host entries of r's directory; NFS_OK, or
// NFSERR_EXIST when the list cannot grow (the reading is dropped).
nfsstat read_slice(reading* r, inode_node* dir, uint32_t budget) {
  r->last_step = ++steps;
  for (;;) {
    if (r->pending) {
      r->pending = false;
      object_identity seen = identity_of(dir, r->found);
      if (!reading_meet(dir, r->found.name, r->found.attrib, &seen)) {
        drop_reading(r);
        return NFSERR_EXIST;
      }
    }
    int16_t code = dos::findnext_within(&r->found, &budget);
    if (code == dos::SEARCH_PAUSED) return NFS_OK;
    if (code != 0) break;
    r->pending = true;
  }
  // The search released itself at the directory's end.
  r->serial = 0;
  completed(dir, r->mask, r->found.mark);
  return NFS_OK;
}

// Begins reading dir whole; the reading, or null when it is over already
// (a directory that cannot be searched lists as empty) or failed (*status
// NFSERR_EXIST).
reading* begin_reading(inode_node* dir, nfsstat* status) {
  *status = NFS_OK;
  dos_path pattern(object_in(dir, "*.*"));
  if (pattern.text == nullptr) {
    *status = NFSERR_EXIST;
    return nullptr;
  }
  reading* r = free_slot();
  if (++last_serial == 0) last_serial = 1;
  *r = reading{dir->inode, last_serial, dir_search_attributes, false, 0, {}};
  mark_of(dir).complete = false;
  reading_begin(dir, r->serial);
  if (dos::findopen_names(pattern.text, r->mask, &r->found) != 0) {
    r->serial = 0;
    completed(dir, r->mask, dos::change_mark{-1, 0});
    return nullptr;
  }
  return r;
}

// Reads on the reading of dir, begun when none runs; NFS_OK, or
// NFSERR_EXIST.
nfsstat read_on(inode_node* dir, uint32_t budget) {
  reading* r = reading_of(dir);
  nfsstat status = NFS_OK;
  if (r == nullptr) r = begin_reading(dir, &status);
  return r == nullptr ? status : read_slice(r, dir, budget);
}

// Applies the changes since the last listing into *status (NFS_OK, or
// NFSERR_EXIST); false when they cannot be told.
bool apply_changes(inode_node* dir, nfsstat* status) {
  listing_mark& mark = mark_of(dir);
  if (!mark.complete || mark.reading != 0 || mark.mask != dir_search_attributes) return false;
  dos_path pattern(object_in(dir, "*.*"));
  if (pattern.text == nullptr) return false;
  dos::change_mark changes{mark.watch, mark.serial};
  dos::find_record found;
  if (dos::findchanges(pattern.text, mark.mask, &changes, &found) != 0) return false;
  mark.serial = changes.serial;
  bool ok = true;
  while (ok && dos::findnext(&found) == 0) ok = take_found(dir, found);
  // The names calls entered since: the list may change under each, so the
  // name is copied before it is examined.
  const char* name = nullptr;
  for (uint32_t cookie = next_met(dir, 0, &name); ok && cookie != 0; cookie = next_met(dir, cookie, &name)) {
    char copy[kLongestName + 1];
    std::strncpy(copy, name, kLongestName);
    copy[kLongestName] = '\0';
    dos::findname(&found, copy);
    ok = take_found(dir, found);
  }
  dos::findclose(&found);
  if (!ok) {
    // What was met stays; the rest is read again at the next listing.
    mark.complete = false;
    *status = NFSERR_EXIST;
    return true;
  }
  met_examined(dir);
  entry_list_tidy(dir);
  *status = NFS_OK;
  return true;
}

}  // namespace

nfsstat listing_refresh(inode_node* dir) {
  nfsstat applied = NFS_OK;
  if (apply_changes(dir, &applied)) return applied;
  return read_on(dir, kSliceEntries);
}

bool listing_complete(const inode_node* dir) {
  const listing_mark& mark = dir->names.book->listing;
  return mark.complete && mark.reading == 0;
}

nfsstat listing_advance(inode_node* dir) { return read_on(dir, kSliceEntries); }

bool listing_background_step() {
  reading* next = nullptr;
  for (reading& r : readings) {
    if (r.serial != 0 && directory_of(r) == nullptr) drop_reading(&r);
    if (r.serial != 0 && (next == nullptr || r.last_step < next->last_step)) next = &r;
  }
  if (next != nullptr) read_slice(next, directory_of(*next), kSliceEntries);
  for (const reading& r : readings) {
    if (r.serial != 0) return true;
  }
  return false;
}

void listings_end() {
  for (reading& r : readings) {
    if (r.serial != 0) drop_reading(&r);
  }
}

nfsstat list_directory(uint32_t inode) {
  if (inode == 0 || inode >= INODE_TABLE_SIZE) return NFSERR_EXIST;
  inode_node* node = node_of(inode);
  if (node == nullptr) return NFSERR_EXIST;
  // A reading begun before may have met names the disk no longer holds in
  // its first slices: this one reads the directory from its start.
  if (reading* r = reading_of(node)) drop_reading(r);
  nfsstat status = NFS_OK;
  reading* r = begin_reading(node, &status);
  return r == nullptr ? status : read_slice(r, node, dos::SEARCH_WHOLE);
}
