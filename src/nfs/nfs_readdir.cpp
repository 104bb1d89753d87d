// READDIR: a directory's entry list turned into replies that fit the
// client's byte count, with cookies that name entries of that list, and the
// READDIR repeat window.
//
// Cookie 0 brings the directory's list in step with the disk (listing.cpp:
// what changed since the last listing, or a slice of a reading of the whole
// directory) and starts with "." (and "..", except at an export's root,
// where ".." is not listed); cookie 1 starts with ".."; a cookie c of 2 or
// more continues with the list entry after the one whose cookie is c. List
// entries have cookies of their own, from 3, rising in the list's order and
// never changed, so that a listing continues where it was however the list
// changed meanwhile (entries removed are not listed, entries added show when
// the listing reaches them). A continuation starts at its place in the list
// at once, so paging through a directory costs each reply what it returns,
// however large the directory; while the directory is still being read, a
// continuation reads a slice more of it.
//
// The reply is built in a fixed area: the entry records and copies of their
// names, so the reply never points into the list. What one reply takes is
// bounded twice: by the budget the client's count allows (costs of 18 for
// ".", 19 for ".." and 16 plus the name with its terminator for an entry),
// and by the encoded size of the chain, which must not pass
// max_transfer_size so that the reply always fits the transport's buffer.
// A count too small for the next entry is answered with NFSERR_IO, never
// with a reply that holds nothing and is not the end, which a client paging
// with that count would ask for again forever.
#include <algorithm>
#include <cstring>

#include "common/trace.hpp"
#include "dosfs/dosfs.hpp"
#include "nfs/nfs_handles.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_repeat.hpp"
#include "nfs/nfs_switches.hpp"
#include "platform/dos/dos.hpp"
#include "platform/windows/event_loop.hpp"

namespace {

// max_transfer_size at start; start-up only ever lowers it. An encoded entry
// takes at least 16 bytes, so the area never holds more records than this.
constexpr uint16_t kReplyAreaSize = 8192;
constexpr uint16_t kMaxEntries = kReplyAreaSize / 16;

constexpr int32_t kDotCost = 18;
constexpr int32_t kDotDotCost = 19;
constexpr int32_t kCountReserve = 400;

readdirres readdir_result;
char dot_name[] = ".";
char dotdot_name[] = "..";
entry dot_entry{0, dot_name, 0, nullptr};
entry dotdot_entry{0, dotdot_name, 2, nullptr};

struct reply_area {
  entry records[kMaxEntries];
  char names[kReplyAreaSize];
  uint16_t record_count;
  uint16_t name_bytes;
  uint32_t encoded;  // bytes the chain takes on the wire
};
reply_area area;

struct readdir_key {
  bool stored;  // the result record holds the READDIR this key describes
  uint32_t cookie;
  uint32_t count;
  uint32_t object_id;
  uint32_t export_parent;  // with object_id, the export the listing came through
  uint32_t end_tick;
};
readdir_key last_readdir;

// On the wire an entry is its presence flag, fileid, name length, the name
// padded to a unit, and its cookie.
uint32_t encoded_size(uint16_t name_length) {
  return 16 + ((static_cast<uint32_t>(name_length) + 3) & ~3u);
}

// The chain being built: appends keep the encoded size within the area.
struct chain {
  entry** tail;
  bool add(entry* e, uint16_t name_length) {
    uint32_t size = encoded_size(name_length);
    if (area.encoded + size > std::min<uint32_t>(max_transfer_size, kReplyAreaSize)) return false;
    area.encoded += size;
    *tail = e;
    tail = &e->nextentry;
    return true;
  }
};

// The client's count leaves 400 bytes outside the budget; a count below that
// is taken as it stands, so that a small count never gets more than it asked
// for and still gets somewhere.
int32_t budget_for(uint32_t count) {
  uint32_t asked = count >= static_cast<uint32_t>(kCountReserve) ? count - kCountReserve : count;
  return static_cast<int32_t>(std::min<uint32_t>(asked, max_transfer_size));
}

bool is_repeat(const readdirargs* args, const fhandle_fields& h, uint32_t listed) {
  return last_readdir.stored && args->cookie == last_readdir.cookie &&
         args->count == last_readdir.count && listed == last_readdir.object_id &&
         h.export_parent == last_readdir.export_parent &&
         GetTickCount() - last_readdir.end_tick < READDIR_REPEAT_MS;
}

// Appends the list entries of d after cookie while the budget and the area
// hold them; eof when the list ends. The cookie of the last entry taken.
uint32_t take_entries(readdirres* r, chain* c, const inode_node* d, uint32_t cookie, int32_t* budget) {
  uint32_t count = entry_count(d);
  for (uint32_t position = position_after_cookie(d, cookie); position < count; ++position) {
    if (forgotten_in(d, position)) continue;
    const char* name = name_in(d, position);
    uint16_t length = static_cast<uint16_t>(std::strlen(name));
    *budget -= 16 + length + 1;
    if (*budget < 0 || area.record_count == kMaxEntries ||
        area.name_bytes + length + 1 > kReplyAreaSize) {
      return cookie;
    }
    entry* out = &area.records[area.record_count];
    *out = {number_in(d, position), &area.names[area.name_bytes], cookie_in(d, position), nullptr};
    if (!c->add(out, length)) return cookie;
    std::memcpy(out->name, name, length + 1);
    area.record_count++;
    area.name_bytes = static_cast<uint16_t>(area.name_bytes + length + 1);
    cookie = out->cookie;
  }
  r->list.eof = 1;
  return cookie;
}

// The list entries after cookie. While the directory is still being read,
// the listing never ends before the reading does: at the end of what is
// read, the reading goes on (a slice at a time) until it ends or gives more.
// False, with the status set, when the reading fails.
bool take_listed(readdirres* r, chain* c, inode_node* d, uint32_t cookie, int32_t budget) {
  for (;;) {
    cookie = take_entries(r, c, d, cookie, &budget);
    if (!r->list.eof || listing_complete(d)) return true;
    r->list.eof = 0;
    if ((r->status = listing_advance(d)) != NFS_OK) return false;
  }
}

}  // namespace

void end_readdir_window_of(const inode_node* dir) {
  if (dir != nullptr && last_readdir.object_id == dir->inode) last_readdir.stored = false;
}

void end_readdir_window_within(const inode_node* dir) {
  if (dir == nullptr || !last_readdir.stored) return;
  const inode_node* listed = node_of(last_readdir.object_id);
  if (last_readdir.object_id == dir->inode || listed == nullptr || listed->parent == dir->inode) {
    last_readdir.stored = false;
  }
}

readdirres* nfsproc_readdir(readdirargs* args, svc_request* request) {
  readdirres* r = &readdir_result;
  fhandle_fields h = fhandle_read(args->dir);
  const handle_object& o = grant_of(request).objects[0];
  if (trace_nfs) trace_string(NFS_TRACE_READDIR, o.name.text, args->cookie, h.object_id);
  // The directory as resolved: one found by its identity may have another
  // number now than the handle says.
  if (is_repeat(args, h, o.number)) return r;

  last_readdir = {true, args->cookie, args->count, o.number, h.export_parent, GetTickCount()};
  int32_t budget = budget_for(args->count);
  *r = {NFS_OK, {nullptr, 0}};
  area.record_count = 0;
  area.name_bytes = 0;
  area.encoded = 0;
  chain c{&r->list.entries};

  inode_node* d = o.node;
  if (d == nullptr) {
    r->status = NFSERR_EXIST;
    return r;
  }
  // The parent as the tree has it now: a directory the server moved lists
  // its new one.
  uint32_t parent = d->parent;
  uint32_t cookie = args->cookie;
  // A listing from the start takes the directory's changes, or reads it on;
  // one continued while the reading runs keeps the reading ahead of it.
  r->status = cookie == 0 ? listing_refresh(d) : listing_complete(d) ? NFS_OK : listing_advance(d);
  if (r->status != NFS_OK) return r;
  if (cookie == 0) {
    // A directory gone from the disk lists as empty; its handle is stale.
    if (entries_of(d).at_end() && (r->status = directory_present(d)) != NFS_OK) return r;
    dot_entry.fileid = d->inode;
    if (budget >= kDotCost) {
      c.add(&dot_entry, 1);
      budget -= kDotCost;
      // At the export's root ".." is not listed.
      cookie = (h.dir_inode == h.export_parent || parent == h.export_parent) ? 2 : 1;
      dot_entry.cookie = cookie;
    }
  }
  if (cookie == 1) {
    dotdot_entry.fileid = parent;
    if (budget >= kDotDotCost) {
      c.add(&dotdot_entry, 2);
      budget -= kDotDotCost;
      cookie = 2;
    }
  }
  if (cookie >= 2 && !take_listed(r, &c, d, cookie, budget)) return r;
  *c.tail = nullptr;
  if (r->list.entries == nullptr && !r->list.eof) r->status = NFSERR_IO;
  // What is left of the reading is read between calls.
  if (!listing_complete(d)) PostIdleWork(listing_background_step);
  last_readdir.end_tick = GetTickCount();
  return r;
}
