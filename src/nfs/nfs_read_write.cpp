// READ and WRITE, and the READ repeat window.
//
// A WRITE served in a batch puts its commit off to the batch's end, where
// every file the batch wrote is committed once, however many WRITEs it had,
// before any reply leaves: the replies of a file whose commit failed become
// that error. A WRITE outside a batch commits by itself.
//
// READ reads its data straight into the reply, where it goes, when the
// transport builds the reply in a buffer of its own (a datagram's); else
// into the one read buffer. It keeps its result between calls: the data of
// the last READ of a batch goes from the reply into the read buffer at the
// batch's end, before the reply buffers take new calls, and the key of the
// READ that filled it (count, offset, dir_inode,
// object_id, export_parent) is remembered with the time the READ ended.
// The same READ again within READ_REPEAT_MS is answered from there, without
// opening the file. The key is global, not per client. A stored result is
// only ever repeated while it is the result of the READ its key describes:
// a READ that ends early (a stale handle) overwrites the record and so ends
// the window, as does any change the server makes to the file.
#include <algorithm>
#include <cstring>

#include "common/trace.hpp"
#include "dosfs/dosfs.hpp"
#include "nfs/nfs_creator.hpp"
#include "nfs/nfs_handles.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_repeat.hpp"
#include "nfs/nfs_switches.hpp"
#include "platform/dos/dos.hpp"
#include "platform/windows/event_loop.hpp"
#include "rpc/svc_batch.hpp"

namespace {

// max_read_size at start; start-up only ever lowers it.
constexpr uint16_t kReadBufferSize = 8500;

readres read_result;
char read_buffer[kReadBufferSize];
bool read_in_reply = false;  // read_result's data is in a reply of the batch in hand
attrstat write_result;

struct read_key {
  bool stored;  // the result record holds the READ this key describes
  uint32_t count;
  uint32_t offset;
  uint32_t object_id;
  uint32_t dir_inode;  // the handle's
  uint32_t export_parent;  // the handle's
  object_identity identity;  // the handle's
  uint32_t listed_in;  // where the file is listed now, for changes made by name
  uint32_t end_tick;
};
read_key last_read;

// The WRITEs of the batch in hand whose commit is put off: each one's reply,
// and its file's place among the files awaiting their commit.
struct put_off_write {
  svc_reply_mark reply;
  uint16_t place;
};
put_off_write put_off[SVC_BATCH_CALLS];
uint16_t put_off_count = 0;

// The directory is part of the key: the access check passed this handle by
// its directory, and a file number under another directory is not that file.
// So is export_parent, which with the directory names the export the READ
// came through: a file read within one export's boundary (through a host
// link, say) is not given to a client of another.
bool is_repeat(const readargs* args, const fhandle_fields& h) {
  return last_read.stored && args->count == last_read.count && args->offset == last_read.offset &&
         h.object_id == last_read.object_id && h.dir_inode == last_read.dir_inode &&
         h.export_parent == last_read.export_parent && h.identity.file_id == last_read.identity.file_id &&
         h.identity.birth == last_read.identity.birth && h.identity.drive == last_read.identity.drive &&
         GetTickCount() - last_read.end_tick <= READ_REPEAT_MS;
}

}  // namespace

void end_read_window_of_file(uint32_t object_id) {
  if (last_read.object_id == object_id) last_read.stored = false;
}

void end_read_window_of_name(inode_node* dir, const char* name) {
  if (!last_read.stored || dir == nullptr || name == nullptr || last_read.listed_in != dir->inode) {
    return;
  }
  const char* stored = entry_name(dir, last_read.object_id);
  if (stored != nullptr && dos::same_name(stored, name)) last_read.stored = false;
}

readres* nfsproc_read(readargs* args, svc_request* request) {
  readres* r = &read_result;
  fhandle_fields h = fhandle_read(args->file);
  const handle_object& o = grant_of(request).objects[0];
  if (trace_nfs) trace_printf("Read : %s, offset: %ld, length: %ld", o.name.text, args->offset, args->count);
  uint16_t n = static_cast<uint16_t>(
      std::min<uint32_t>({args->count, max_read_size, kReadBufferSize}));
  if (is_repeat(args, h)) {
    if (r->status == NFS_OK) credential_rule(&r->ok.attributes, request);
    return r;
  }
  last_read = {true, args->count, args->offset, h.object_id, h.dir_inode, h.export_parent, h.identity,
               o.dir->inode, 0};
  std::memset(r, 0, sizeof *r);
  char* place = request != nullptr && svc_in_batch() ? svc_result_place(request->transport, READ_DATA_AT, n)
                                                      : nullptr;
  read_in_reply = place != nullptr;
  r->ok.data = read_in_reply ? place : read_buffer;
  uint16_t got = 0;
  r->status = fileRead(object_of(o), n, args->offset, reinterpret_cast<uint8_t*>(r->ok.data),
                       &r->ok.attributes, &got);
  if (r->status != NFS_OK) {
    trace_printf("error in reading: %d", r->status);
  } else {
    r->ok.data_length = got;
    credential_rule(&r->ok.attributes, request);
  }
  last_read.end_tick = GetTickCount();
  return r;
}

attrstat* nfsproc_write(writeargs* args, svc_request* request) {
  attrstat* r = &write_result;
  fhandle_fields h = fhandle_read(args->file);
  const handle_object& o = grant_of(request).objects[0];
  r->status = NFS_OK;
  if (trace_nfs) {
    trace_printf("Write: %s, offset: %ld, length: %d", o.name.text, args->offset, args->data_length);
  }
  if (h.read_only) {
    trace_printf("write: read only filesystem");
    r->status = NFSERR_ROFS;
    return r;
  }
  if (args->data_length > max_write_size) {
    trace_printf("write: number of bytes bigger than allowed");
    r->status = NFSERR_IO;
    return r;
  }
  std::memset(r, 0, sizeof *r);
  end_read_window_of_file(h.object_id);
  bool put_off_commit = request != nullptr && svc_in_batch() && put_off_count < SVC_BATCH_CALLS;
  uint16_t place = 0;
  r->status = file_write(object_of(o), args->data_length, args->offset,
                         reinterpret_cast<const uint8_t*>(args->data), &r->attributes,
                         in_creator_window(h.object_id, request), put_off_commit ? &place : nullptr);
  if (r->status == NFS_OK) credential_rule(&r->attributes, request);
  if (r->status == NFS_OK && place != 0) {
    put_off[put_off_count++] = {svc_mark_reply(request->transport), place};
    svc_gather_batch();  // the WRITEs that follow share the commit
  }
  return r;
}

namespace {

// The WRITEs of the batch put their commit off to here.
void commit_batch_writes() {
  nfsstat outcome[WRITTEN_FILES];
  uint16_t places = commit_written_files(outcome);
  for (uint16_t i = 0; i < put_off_count; ++i) {
    const put_off_write& w = put_off[i];
    if (w.place > places || outcome[w.place - 1] == NFS_OK) continue;
    attrstat failed{};
    failed.status = outcome[w.place - 1];
    svc_replace_reply(w.reply, XDRPROC<xdr_attrstat>, &failed);
  }
  put_off_count = 0;
}

}  // namespace

void nfs_batch_start() { dos::begin_round(); }

void nfs_batch_end() {
  if (read_in_reply) {
    std::memcpy(read_buffer, read_result.ok.data, read_result.ok.data_length);
    read_result.ok.data = read_buffer;
    read_in_reply = false;
  }
  commit_batch_writes();
  dos::end_round();
}
