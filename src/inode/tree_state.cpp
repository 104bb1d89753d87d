// The state file of the tree's numbers.
//
// The file is a header and records, each record checked by a CRC-32:
//   header: "HALVEXST", version (32 bits), the file number counter (32),
//           the next inode to try (16), 0 (16), CRC of what precedes (32)
//   record: kind (8), flags (8), name length (16), number (32), parent (16),
//           for a directory its drive (8), host inode number (64) and birth
//           time (64), the name, CRC of what precedes (32)
// All numbers least significant byte first. Kinds: 'N' a directory node
// made (in that slot, under that parent), 'R' a directory node renamed,
// moved or seen as another host object, 'F' a file number entered or moved,
// 'X' a number given up, 'E' the end of a run that closed the file (its
// number the file number counter, its parent the next inode to try). Flag
// 1: the server moved the object from the directory its older handles name.
//
// Playing back keeps the last record of each number. A record counts only
// while its parent counts and was placed there after the parent's node was
// made ('N'): so when a directory is given up, or its slot given to another
// directory later, what lay below it counts no longer, without a record of
// its own. Reading stops at the first record that is cut short or fails
// its check; the records before it are kept.
#include "inode/tree_state.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "inode/tree_nodes.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/state_file.hpp"

namespace {

constexpr uint8_t kMagic[8] = {'H', 'A', 'L', 'V', 'E', 'X', 'S', 'T'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 8 + 4 + 4 + 2 + 2 + 4;
constexpr uint32_t kRecordHead = 1 + 1 + 2 + 4 + 2;
constexpr uint32_t kIdentitySize = 1 + 8 + 8;
constexpr uint32_t kLongestName = 1023;
// The shortest record (a number given up): what a damaged tail of n bytes
// may have given out is at most n / kShortestRecord numbers.
constexpr uint32_t kShortestRecord = kRecordHead + 4;
constexpr uint8_t kNewDirectory = 'N';
constexpr uint8_t kDirectory = 'R';
constexpr uint8_t kFile = 'F';
constexpr uint8_t kDropped = 'X';
constexpr uint8_t kEnd = 'E';
// A run that did not end by closing the file may have given numbers whose
// records the host lost (a crash of the host): so many are passed over.
constexpr uint32_t kUncleanFiles = 4096;
constexpr uint32_t kUncleanDirectories = 64;
constexpr uint8_t kMoved = 1;
// Pending records are handed to the host when they reach this, and at the
// end of every call.
constexpr uint32_t kPendingLimit = 64 * 1024;
// The file is written anew once what was appended passes this and the
// size of the file as last written.
constexpr uint32_t kLeastGrowth = 1024 * 1024;

// --- CRC-32 (IEEE 802.3) ---------------------------------------------------

uint32_t crc_table[256];

uint32_t crc32(const uint8_t* p, uint32_t n) {
  if (crc_table[1] == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      crc_table[i] = c;
    }
  }
  uint32_t c = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; ++i) c = crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

template <int N, typename T>
void put_le(uint8_t* p, T v) {
  for (int i = 0; i < N; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

template <int N, typename T>
T get_le(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < N; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

// --- A growing byte block ----------------------------------------------------

struct byte_buffer {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  uint32_t capacity = 0;
};

bool buffer_put(byte_buffer* b, const uint8_t* data, uint32_t n) {
  if (b->length + n > b->capacity) {
    uint64_t want = std::max<uint64_t>({uint64_t{b->capacity} * 2, uint64_t{b->length} + n, 4096});
    if (want > 0xFFFFFFF0u) return false;
    auto* grown = static_cast<uint8_t*>(huge_realloc(b->bytes, static_cast<uint32_t>(want)));
    if (grown == nullptr) return false;
    b->bytes = grown;
    b->capacity = static_cast<uint32_t>(want);
  }
  std::memcpy(b->bytes + b->length, data, n);
  b->length += n;
  return true;
}

void buffer_release(byte_buffer* b) {
  huge_free(b->bytes);
  *b = {};
}

// One record, encoded with its check; false when the buffer cannot grow.
bool put_record(byte_buffer* b, uint8_t kind, uint8_t flags, uint32_t number, uint16_t parent,
                const object_identity* identity, const char* name) {
  uint8_t record[kRecordHead + kIdentitySize + kLongestName + 4];
  uint32_t name_length = name != nullptr ? static_cast<uint32_t>(std::strlen(name)) : 0;
  if (name_length > kLongestName) return true;  // no tree name is this long
  uint8_t* p = record;
  p[0] = kind;
  p[1] = flags;
  put_le<2>(p + 2, name_length);
  put_le<4>(p + 4, number);
  put_le<2>(p + 8, parent);
  p += kRecordHead;
  if (kind == kNewDirectory || kind == kDirectory) {
    p[0] = identity->drive;
    put_le<8>(p + 1, identity->file_id);
    put_le<8>(p + 9, identity->birth);
    p += kIdentitySize;
  }
  if (name_length > 0) std::memcpy(p, name, name_length);
  p += name_length;
  put_le<4>(p, crc32(record, static_cast<uint32_t>(p - record)));
  p += 4;
  return buffer_put(b, record, static_cast<uint32_t>(p - record));
}

// --- What the server keeps of the file while it runs ------------------------

struct state_file {
  char path[1024] = {};
  bool recording = false;  // records are kept and written
  int fd = -1;
  byte_buffer pending;
  uint32_t written_whole = 0;  // bytes of the file as last written anew
  uint32_t appended = 0;       // bytes appended since
  // What the playing back found, for tree_state_begin's line.
  char outcome[1400] = {};
  uint32_t dropped_directories = 0;
  char other_drives[27 * 3] = {};
};
state_file state;

// --- Writing the whole file from the tree ---------------------------------

bool put_directory(byte_buffer* b, const inode_node* node) {
  uint8_t flags = moved_to(node->inode) != 0 ? kMoved : 0;
  return put_record(b, kNewDirectory, flags, node->inode, node->parent, &node_identity(node), node->name);
}

// The directories depth first, each list's entries in their order (a
// subdirectory's record where its entry stands, then what lies below it),
// so that playing back builds each list in the same order; then the nodes
// no entry names.
bool write_tree(byte_buffer* b) {
  static bool written[INODE_TABLE_SIZE];
  std::memset(written, 0, sizeof written);
  struct frame {
    const inode_node* dir;
    uint32_t position;
  };
  static frame stack[INODE_TABLE_SIZE];
  uint16_t depth = 0;
  stack[depth++] = {node_of(0), 0};
  written[0] = true;
  while (depth > 0) {
    frame& f = stack[depth - 1];
    if (f.position >= entry_count(f.dir)) {
      const inode_node* dir = f.dir;
      --depth;
      for (const inode_node* c = first_child_of(dir); c != nullptr; c = c->next_sibling) {
        if (written[c->inode]) continue;
        if (!put_directory(b, c)) return false;
        written[c->inode] = true;
        stack[depth++] = {c, 0};
      }
      continue;
    }
    uint32_t position = f.position++;
    const char* name = name_in(f.dir, position);
    uint32_t number = number_in(f.dir, position);
    if (name[0] == 0x01 || number == 0) continue;
    if (number >= INODE_TABLE_SIZE) {
      if (!put_record(b, kFile, moved_to(number) != 0 ? kMoved : 0, number,
                      static_cast<uint16_t>(f.dir->inode), nullptr, name)) {
        return false;
      }
      continue;
    }
    const inode_node* child = node_of(number);
    if (child == nullptr || child->parent != f.dir->inode || written[number]) continue;
    if (!put_directory(b, child)) return false;
    written[number] = true;
    stack[depth++] = {child, 0};
  }
  return true;
}

bool build_image(byte_buffer* b) {
  uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic, 8);
  put_le<4>(header + 8, kVersion);
  put_le<4>(header + 12, file_number_counter);
  put_le<2>(header + 16, next_inode);
  put_le<2>(header + 18, 0);
  put_le<4>(header + 20, crc32(header, 20));
  return buffer_put(b, header, kHeaderSize) && write_tree(b);
}

void stop_recording(const char* why) {
  trace_printf("state: %s %s: handles given from now on last for this run only", why, state.path);
  state.recording = false;
  dos::state_close(state.fd);
  state.fd = -1;
  buffer_release(&state.pending);
}

// Writes the file anew from the tree; false (with the reason in
// dos::state_error) when it cannot be.
bool rewrite() {
  byte_buffer image;
  if (!build_image(&image)) {
    buffer_release(&image);
    return false;
  }
  int fd = dos::state_replace(state.path, image.bytes, image.length);
  if (fd >= 0) {
    dos::state_close(state.fd);
    state.fd = fd;
    state.written_whole = image.length;
    state.appended = 0;
    state.pending.length = 0;
  }
  buffer_release(&image);
  return fd >= 0;
}

bool append_pending();

void note(uint8_t kind, uint8_t flags, uint32_t number, uint16_t parent, const object_identity* identity,
          const char* name) {
  if (!state.recording) return;
  if (!put_record(&state.pending, kind, flags, number, parent, identity, name)) {
    stop_recording("no memory for the records of");
    return;
  }
  // Within a call the tree may not hold yet what the call has numbered (a
  // listing's new entry list): the file is only appended to here, and
  // written anew from the tree at the end of the call.
  if (state.pending.length >= kPendingLimit) append_pending();
}

bool append_pending() {
  if (!dos::state_append(state.fd, state.pending.bytes, state.pending.length)) {
    stop_recording("cannot write");
    return false;
  }
  state.appended += state.pending.length;
  state.pending.length = 0;
  return true;
}

// --- Playing back -------------------------------------------------------------

struct parsed_record {
  uint32_t index;  // from 1, in the order of the file
  uint8_t kind;
  uint8_t flags;
  uint16_t parent;
  uint32_t number;
  object_identity identity;
  const uint8_t* name;
  uint16_t name_length;
};

struct playback {
  parsed_record* records = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  // Per directory slot: the record that placed it last, the index of the
  // record that made its node, whether it is given up.
  uint32_t placed[INODE_TABLE_SIZE];
  uint32_t born[INODE_TABLE_SIZE];
  uint8_t verdict[INODE_TABLE_SIZE];  // 0 not yet known, 1 counts, 2 does not, 3 being decided
  uint32_t largest_file = 0;
  uint16_t last_made = 0;
  bool closed = false;       // the last record is an end record
  uint16_t next_after = 0;   // the next inode an end record names
};

bool name_sound(const uint8_t* name, uint16_t length) {
  if (length == 0) return false;
  for (uint16_t i = 0; i < length; ++i) {
    if (name[i] == 0 || name[i] == '\\' || name[i] == 0x01 || name[i] == 0xFF) return false;
  }
  return !(length == 1 && name[0] == '.') && !(length == 2 && name[0] == '.' && name[1] == '.');
}

// Parses the record at data[offset]; its length, 0 when it is cut short,
// fails its check or makes no sense.
uint32_t parse_record(const uint8_t* data, uint32_t size, uint32_t offset, parsed_record* r) {
  if (size - offset < kRecordHead + 4) return 0;
  const uint8_t* p = data + offset;
  r->kind = p[0];
  r->flags = p[1];
  r->name_length = get_le<2, uint16_t>(p + 2);
  r->number = get_le<4, uint32_t>(p + 4);
  r->parent = get_le<2, uint16_t>(p + 8);
  bool directory = r->kind == kNewDirectory || r->kind == kDirectory;
  if (!directory && r->kind != kFile && r->kind != kDropped && r->kind != kEnd) return 0;
  uint32_t length = kRecordHead + (directory ? kIdentitySize : 0) + r->name_length + 4;
  if (r->name_length > kLongestName || size - offset < length) return 0;
  if (get_le<4, uint32_t>(p + length - 4) != crc32(p, length - 4)) return 0;
  r->identity = {};
  if (directory) {
    r->identity.drive = p[kRecordHead];
    r->identity.file_id = get_le<8, uint64_t>(p + kRecordHead + 1);
    r->identity.birth = get_le<8, uint64_t>(p + kRecordHead + 9);
  }
  r->name = p + length - 4 - r->name_length;
  if (r->parent >= INODE_TABLE_SIZE) return 0;
  if (directory && (r->number == 0 || r->number >= INODE_TABLE_SIZE || r->parent == r->number)) return 0;
  if (r->kind == kFile && r->number < FIRST_FILE_NUMBER) return 0;
  if (r->kind != kDropped && r->kind != kEnd && !name_sound(r->name, r->name_length)) return 0;
  return length;
}

bool keep_record(playback* pb, const parsed_record& r) {
  if (pb->count == pb->capacity) {
    uint32_t capacity = pb->capacity == 0 ? 1024 : pb->capacity * 2;
    auto* grown = static_cast<parsed_record*>(huge_realloc(pb->records, capacity * sizeof(parsed_record)));
    if (grown == nullptr) return false;
    pb->records = grown;
    pb->capacity = capacity;
  }
  pb->records[pb->count++] = r;
  return true;
}

bool counts(playback* pb, uint16_t dir, int depth);

// Whether a record placed under parent at index counts.
bool placed_soundly(playback* pb, uint16_t parent, uint32_t index, int depth) {
  if (parent == 0) return true;
  return counts(pb, parent, depth + 1) && index > pb->born[parent];
}

bool counts(playback* pb, uint16_t dir, int depth) {
  if (pb->verdict[dir] == 1) return true;
  if (pb->verdict[dir] != 0 || depth > 64 || pb->placed[dir] == 0) {
    pb->verdict[dir] = 2;
    return false;
  }
  pb->verdict[dir] = 3;
  const parsed_record& r = pb->records[pb->placed[dir] - 1];
  bool ok = placed_soundly(pb, r.parent, r.index, depth);
  // A drive node's name is its letter.
  if (ok && r.parent == 0) ok = r.name_length == 1 && r.name[0] >= 'a' && r.name[0] <= 'z';
  pb->verdict[dir] = ok ? 1 : 2;
  return ok;
}

void copy_name(const parsed_record& r, char (&out)[kLongestName + 1]) {
  std::memcpy(out, r.name, r.name_length);
  out[r.name_length] = '\0';
}

// Makes the node of a directory that counts, its parent's first.
inode_node* build_node(playback* pb, uint16_t dir) {
  if (inode_node* node = node_of(dir)) return node;
  const parsed_record& r = pb->records[pb->placed[dir] - 1];
  inode_node* parent = r.parent == 0 ? node_of(0) : build_node(pb, r.parent);
  if (parent == nullptr) return nullptr;
  char name[kLongestName + 1];
  copy_name(r, name);
  inode_node* node = node_create_at(dir, name, parent);
  if (node == nullptr) return nullptr;
  if (r.parent == 0) node->drive = static_cast<uint8_t>(name[0] - 'a' + 1);
  node->next_sibling = first_child_of(parent);
  parent->first_child = dir;
  set_node_identity(node, r.identity);
  if (r.flags & kMoved) note_move(dir, r.parent);
  return node;
}

// The records' last word on each number, put into the tree. The number of
// numbers put back.
uint32_t rebuild(playback* pb) {
  // The last record of each file number, by sorting a list of positions.
  uint32_t files = 0;
  for (uint32_t i = 0; i < pb->count; ++i) {
    if (pb->records[i].number >= INODE_TABLE_SIZE) ++files;
  }
  auto* order = static_cast<uint32_t*>(huge_alloc((files + INODE_TABLE_SIZE) * sizeof(uint32_t)));
  if (order == nullptr) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < pb->count; ++i) {
    if (pb->records[i].number >= INODE_TABLE_SIZE) order[n++] = i;
  }
  std::sort(order, order + n, [pb](uint32_t a, uint32_t b) {
    const parsed_record& x = pb->records[a];
    const parsed_record& y = pb->records[b];
    return x.number != y.number ? x.number < y.number : a < b;
  });
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i + 1 < n && pb->records[order[i + 1]].number == pb->records[order[i]].number) continue;
    const parsed_record& r = pb->records[order[i]];
    if (r.kind == kFile && placed_soundly(pb, r.parent, r.index, 0)) order[kept++] = order[i];
  }
  // The directories that count join them, and all are entered in the
  // order of the file.
  for (uint16_t dir = 1; dir < INODE_TABLE_SIZE; ++dir) {
    if (counts(pb, dir, 0) && build_node(pb, dir) != nullptr) order[kept++] = pb->placed[dir] - 1;
  }
  std::sort(order, order + kept);
  uint32_t restored = 0;
  for (uint32_t i = 0; i < kept; ++i) {
    const parsed_record& r = pb->records[order[i]];
    inode_node* parent = node_of(r.parent);
    if (parent == nullptr || (r.number < INODE_TABLE_SIZE && node_of(r.number) == nullptr)) continue;
    char name[kLongestName + 1];
    copy_name(r, name);
    if (!append_to(parent, name, r.number)) continue;
    if (r.number >= INODE_TABLE_SIZE && (r.flags & kMoved)) note_move(r.number, r.parent);
    ++restored;
  }
  huge_free(order);
  return restored;
}

// Reads the records after the header; the offset where the good ones end
// (size when every record is whole and sound).
uint32_t read_records(playback* pb, const uint8_t* data, uint32_t size) {
  uint32_t offset = kHeaderSize;
  while (offset < size) {
    parsed_record r;
    uint32_t length = parse_record(data, size, offset, &r);
    if (length == 0) return offset;
    r.index = pb->count + 1;
    pb->closed = r.kind == kEnd;
    if (r.kind == kEnd) {
      pb->largest_file = std::max(pb->largest_file, r.number);
      pb->next_after = r.parent;
      offset += length;
      continue;
    }
    if (!keep_record(pb, r)) return offset;
    offset += length;
    if (r.number >= INODE_TABLE_SIZE) {
      pb->largest_file = std::max(pb->largest_file, r.number);
      continue;
    }
    if (r.kind == kDropped) {
      pb->placed[r.number] = 0;
      continue;
    }
    if (r.kind == kNewDirectory) {
      pb->born[r.number] = r.index;
      pb->last_made = static_cast<uint16_t>(r.number);
    } else if (pb->placed[r.number] == 0) {
      continue;  // a node that was given up is not placed again
    }
    pb->placed[r.number] = r.index;
  }
  return offset;
}

// The host directory of a node; its identity, or an unknown one when it
// is missing or no directory.
object_identity host_identity(const inode_node* node) {
  char* dir = FN2FP(node->inode);
  if (dir == nullptr) return {};
  char path[1030];
  std::snprintf(path, sizeof path, "%s%s", dir, node->parent == 0 ? "\\" : "");
  local_free(dir);
  dos::file_status status;
  if (dos::stat(path, &status) != 0 || !(status.mode & dos::MODE_DIRECTORY)) return {};
  return {node->drive, status.file_id, status.birth};
}

// Drops the directories the drives no longer hold as the file says, top
// down, with everything below each.
void check_directories() {
  static uint16_t queue[INODE_TABLE_SIZE];
  uint16_t head = 0;
  uint16_t tail = 0;
  for (const inode_node* c = first_child_of(node_of(0)); c != nullptr; c = c->next_sibling) {
    queue[tail++] = static_cast<uint16_t>(c->inode);
  }
  while (head < tail) {
    inode_node* node = node_of(queue[head++]);
    if (node == nullptr) continue;
    object_identity seen = host_identity(node);
    const object_identity& known = node_identity(node);
    if (identity_known(seen) && (!identity_known(known) || same_object(known, seen))) {
      if (!identity_known(known) || known.birth == 0) set_node_identity(node, seen);
      for (const inode_node* c = first_child_of(node); c != nullptr; c = c->next_sibling) {
        queue[tail++] = static_cast<uint16_t>(c->inode);
      }
      continue;
    }
    inode_node* parent = node_of(node->parent);
    if (!identity_known(known)) {
      // Never seen on the host (an exported directory that did not exist):
      // nothing to tell about it.
    } else if (node->parent == 0) {
      size_t used = std::strlen(state.other_drives);
      std::snprintf(state.other_drives + used, sizeof state.other_drives - used, "%s%c:",
                    used > 0 ? " " : "", node->name[0] - 'a' + 'A');
    } else {
      ++state.dropped_directories;
    }
    uint32_t position = number_position(parent, node->inode, true);
    if (position != NO_ENTRY) forget_in(parent, position);
    node_release(node);
  }
}

// An earlier run gave numbers that are not known: new ones start at a
// place of the number space chosen at random, so that a number it gave is
// hardly ever given again (and where one is, the handles' identities keep
// it from reaching the wrong object).
void number_afresh() {
  file_number_counter = FIRST_FILE_NUMBER - 1 + (dos::state_random() & 0x3FFFFFFF);
  next_inode = static_cast<uint16_t>(1 + dos::state_random() % (INODE_TABLE_SIZE - 1));
}

void play_back(const uint8_t* data, uint32_t size) {
  if (size < kHeaderSize || std::memcmp(data, kMagic, 8) != 0 || get_le<4, uint32_t>(data + 8) != kVersion ||
      get_le<4, uint32_t>(data + 20) != crc32(data, 20)) {
    std::snprintf(state.outcome, sizeof state.outcome,
                  "%s is not a state file of this version: numbers start afresh", state.path);
    number_afresh();
    return;
  }
  static playback pb;
  std::memset(static_cast<void*>(&pb), 0, sizeof pb);
  uint32_t good = read_records(&pb, data, size);
  bool whole = good == size;
  uint32_t restored = rebuild(&pb);
  huge_free(pb.records);
  // What a damaged tail, or a run that did not close the file, may have
  // given out is passed over.
  uint32_t lost = whole ? 0 : (size - good) / kShortestRecord + 1;
  uint32_t skip_files = lost + (pb.closed ? 0 : kUncleanFiles);
  uint32_t skip_slots = lost + (pb.closed ? 0 : kUncleanDirectories);
  file_number_counter =
      std::max({file_number_counter, get_le<4, uint32_t>(data + 12), pb.largest_file}) + skip_files;
  uint16_t next = get_le<2, uint16_t>(data + 16);
  if (pb.last_made != 0) next = next_slot(pb.last_made);
  if (pb.closed && pb.next_after != 0) next = pb.next_after;
  if (next == 0 || next >= INODE_TABLE_SIZE) next = 1;
  for (uint32_t i = 0; i < skip_slots % INODE_TABLE_SIZE; ++i) next = next_slot(next);
  next_inode = next;
  check_directories();
  if (whole) {
    std::snprintf(state.outcome, sizeof state.outcome, "%lu numbers kept from %s",
                  static_cast<unsigned long>(restored), state.path);
  } else {
    std::snprintf(state.outcome, sizeof state.outcome,
                  "%s is cut short or damaged after %lu records: the %lu numbers they hold are kept, "
                  "the rest is dropped",
                  state.path, static_cast<unsigned long>(pb.count), static_cast<unsigned long>(restored));
  }
}

}  // namespace

void record_directory(const inode_node* node, bool fresh) {
  if (node == nullptr || node->inode == 0) return;
  note(fresh ? kNewDirectory : kDirectory, moved_to(node->inode) != 0 ? kMoved : 0, node->inode, node->parent,
       &node_identity(node), node->name);
}

void record_file(uint32_t number, const inode_node* dir, const char* name) {
  if (dir == nullptr || number < INODE_TABLE_SIZE) return;
  note(kFile, moved_to(number) != 0 ? kMoved : 0, number, static_cast<uint16_t>(dir->inode), nullptr, name);
}

void record_dropped(uint32_t number) { note(kDropped, 0, number, 0, nullptr, nullptr); }

void tree_restore(const char* path) {
  tree_state_end();
  state = state_file{};
  std::snprintf(state.path, sizeof state.path, "%s", path);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  int16_t code = dos::state_read(path, &data, &size);
  if (code == 2) {
    std::snprintf(state.outcome, sizeof state.outcome, "%s is new: numbers start afresh", path);
  } else if (code != 0) {
    std::snprintf(state.outcome, sizeof state.outcome, "cannot read %s (%s): numbers start afresh", path,
                  dos::state_error());
    number_afresh();
  } else {
    play_back(data, size);
  }
  dos::state_release(data);
}

void tree_state_begin() {
  if (state.path[0] == '\0') return;
  for (uint16_t slot = 1; slot < INODE_TABLE_SIZE; ++slot) {
    inode_node* node = node_of(slot);
    if (node != nullptr && !identity_known(node_identity(node))) set_node_identity(node, host_identity(node));
  }
  char line[2000];
  int used = std::snprintf(line, sizeof line, "state: %s", state.outcome);
  if (state.dropped_directories > 0) {
    used += std::snprintf(line + used, sizeof line - used,
                          "; %lu directories the drives no longer hold are dropped with what lay below",
                          static_cast<unsigned long>(state.dropped_directories));
  }
  if (state.other_drives[0] != '\0') {
    used += std::snprintf(line + used, sizeof line - used,
                          "; drive %s is not the directory the file was written for: its numbers are dropped",
                          state.other_drives);
  }
  if (rewrite()) {
    state.recording = true;
  } else {
    // Earlier runs may have written elsewhere: this run's file numbers keep
    // clear of theirs.
    file_number_counter = std::max(file_number_counter, FIRST_FILE_NUMBER - 1 + (dos::state_random() & 0x3FFFFFFF));
    std::snprintf(line + used, sizeof line - used, "; cannot write it (%s): handles last for this run only",
                  dos::state_error());
  }
  trace_printf("%s", line);
}

void tree_state_flush() {
  if (!state.recording) return;
  if (state.pending.length > 0 && !append_pending()) return;
  if (state.appended > kLeastGrowth && state.appended > state.written_whole && !rewrite()) {
    stop_recording("cannot write anew");
  }
}

void tree_state_end() {
  if (state.recording) note(kEnd, 0, file_number_counter, next_inode, nullptr, nullptr);
  tree_state_flush();
  state.recording = false;
  dos::state_close(state.fd);
  state.fd = -1;
  buffer_release(&state.pending);
}
