// read_exports: the exports file parsed line by line into export_list, each
// exported directory entered into the inode tree. An export line is a drive
// letter, ":", a path beginning with "/" or "\" and up to 30 clients, each
// optionally followed by an option group, "(RO)" for read-only. "#" where a
// token would begin ends the line. Every line is parsed whole, however long:
// a line cut into pieces would let the tail of one (a comment, a client list)
// be read as an export line of its own. Records are put at the head of the
// list. A path is written as the host spells it (UTF-8) and kept as clients
// name it: each name as a listing shows it to them (in their character set,
// or under its alias).
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "exports/client_address.hpp"
#include "exports/export_table.hpp"
#include "exports/exports_file.hpp"
#include "inode/inode_tree.hpp"
#include "platform/dos/dos.hpp"

export_record* export_list = nullptr;

namespace {

enum class line_result { skipped, parsed, parse_error };

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Blanks between tokens. Tabs are passed over like spaces: a token cannot
// begin with white space.
const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The longest token a local block holds with its terminating NUL.
constexpr size_t kLongestToken = 65534;

// A local copy of the token [begin, end); null when memory runs out.
char* copy_token(const char* begin, const char* end) {
  auto length = static_cast<uint16_t>(end - begin);
  auto* copy = static_cast<char*>(local_alloc(static_cast<uint16_t>(length + 1)));
  if (copy != nullptr) std::memcpy(copy, begin, length);
  return copy;
}

// The end of the token that starts at p: the next white space or the end.
const char* token_end(const char* p) {
  while (*p != '\0' && !is_white(*p)) ++p;
  return p;
}

bool too_long(const char* begin, const char* end) {
  return static_cast<size_t>(end - begin) > kLongestToken;
}

// Reads over an option group after a client token. Returns the position
// after it and sets *read_only; without a group nothing but blanks is
// consumed. A group with no ")" leaves the position at its text, which is
// then read as the next client token.
const char* option_group(const char* p, uint8_t* read_only) {
  *read_only = 0;
  p = skip_blanks(p);
  if (*p != '(') return p;
  p = skip_blanks(p + 1);
  *read_only = (p[0] == 'R' || p[0] == 'r') && (p[1] == 'O' || p[1] == 'o') ? 1 : 0;
  const char* close = std::strchr(p, ')');
  return close != nullptr ? close + 1 : p;
}

// The record's path as clients name it, in place of the host's spelling;
// false when memory runs out. A path too long to mount stays as written.
bool take_client_path(export_record* record) {
  char host[MOUNT_PATH_MAX + 3];
  char client[MOUNT_PATH_MAX + 1];
  size_t length = std::strlen(record->path);
  if (length > MOUNT_PATH_MAX) return true;
  host[0] = static_cast<char>('a' + record->drive - 1);
  host[1] = ':';
  std::memcpy(host + 2, record->path, length + 1);
  if (dos::client_path(host, client, sizeof client) != 0) return true;
  if (std::strcmp(client + 2, record->path) == 0) return true;
  char* copy = copy_token(client + 2, client + std::strlen(client));
  if (copy == nullptr) return false;
  local_free(record->path);
  record->path = copy;
  return true;
}

void release_strings(export_record* record) {
  if (record->path != nullptr) local_free(record->path);
  for (export_client& client : record->clients) {
    if (client.name != nullptr) local_free(client.name);
  }
}

// The clients of a line into record; false when a client token is longer
// than any host name or address could be, which makes the line a parse
// error rather than end the list early (a list ended before its first client
// would open the export to everyone).
bool read_clients(const char* p, export_record* record) {
  int16_t count = 0;
  for (;;) {
    p = skip_blanks(p);
    if (*p == '\0' || *p == '#') return true;
    const char* begin = p;
    p = token_end(p);
    if (too_long(begin, p)) return false;
    uint8_t read_only = 0;
    if (count == MAX_EXPORT_CLIENTS) {
      trace_printf("Number of clients exceeded for this file system");
      trace_printf("Ignoring the rest.");
      p = option_group(p, &read_only);
      continue;
    }
    export_client& client = record->clients[count];
    client.name = copy_token(begin, p);
    // No room for the name: the client list ends here. Ended before its
    // first client it would open the export to everyone, so that line is
    // a parse error instead.
    if (client.name == nullptr) return count > 0;
    client.address = client_address(client.name);
    p = option_group(p, &client.read_only);
    ++count;
  }
}

// One line part into record (zero-filled by the caller).
line_result parse_line(const char* line, export_record* record) {
  const char* p = skip_blanks(line);
  if (*p == '\0' || *p == '#') return line_result::skipped;
  if (!is_letter(p[0]) || p[1] != ':') return line_result::parse_error;
  record->drive = static_cast<int16_t>(lower(p[0]) - 96);
  p += 2;
  if (*p != '/' && *p != '\\') return line_result::parse_error;
  const char* begin = p;
  p = token_end(p);
  if (too_long(begin, p)) return line_result::parse_error;
  record->path = copy_token(begin, p);
  if (record->path == nullptr) return line_result::parse_error;
  for (char* c = record->path; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  if (!take_client_path(record)) return line_result::parse_error;
  return read_clients(p, record) ? line_result::parsed : line_result::parse_error;
}

// The host directory at a DOS path, for entering export roots.
bool directory_at(const char* dos_path, object_identity* identity) {
  dos::file_status status;
  if (dos::stat(dos_path, &status) != 0 || (status.mode & dos::MODE_DIRECTORY) == 0) return false;
  *identity = {static_cast<uint8_t>(status.device + 1), status.file_id, status.birth};
  return identity_known(*identity);
}

// Enters the record's directory into the tree by the names the host gives
// it, so that two lines naming one host directory in other letter cases
// share its root, and lines naming two host directories whose names differ
// only in letter case ("pub" and "PUB") get a root each. A directory not
// on the host (yet) is entered as written.
uint32_t enter_root(const export_record* record) {
  size_t length = std::strlen(record->path);
  if (length > 0xFFFF - 3) return 0;
  auto* written = static_cast<char*>(local_alloc(static_cast<uint16_t>(length + 3)));
  auto* spelled = static_cast<char*>(local_alloc(static_cast<uint16_t>(length + 3)));
  uint32_t root = 0;
  if (written != nullptr && spelled != nullptr) {
    written[0] = static_cast<char>('a' + record->drive - 1);
    written[1] = ':';
    std::memcpy(written + 2, record->path, length + 1);
    bool on_host = dos::host_spelling(written, spelled, static_cast<uint16_t>(length + 3)) == 0;
    root = add_export_root(record->drive, on_host ? spelled + 2 : record->path, directory_at);
  }
  if (written != nullptr) local_free(written);
  if (spelled != nullptr) local_free(spelled);
  return root;
}

}  // namespace

int16_t read_exports() {
  ExportsFile file;
  if (!file.open("exports")) {
    trace_printf("unable to open file: exports");
    return 1;
  }
  int32_t line_number = 0;
  while (const char* line = file.next_line()) {
    ++line_number;
    export_record parsed{};
    // A NUL byte would end the line early for the parser, and what follows
    // it (the clients, say) would be lost without a word.
    line_result result = std::strlen(line) == file.length() ? parse_line(line, &parsed)
                                                            : line_result::parse_error;
    if (result == line_result::skipped) continue;
    if (result == line_result::parse_error) {
      release_strings(&parsed);
      trace_printf("error parsing exports file, line %ld", line_number);
      return 1;
    }
    auto* record = static_cast<export_record*>(global_alloc(sizeof(export_record)));
    if (record == nullptr) {
      release_strings(&parsed);
      trace_printf("error alocating filsystem area");
      return 1;
    }
    *record = parsed;
    if (inode_table == nullptr) {
      release_strings(record);
      global_free(record);
      trace_printf("unable to lock global memory");
      return 1;
    }
    record->root_inode = enter_root(record);
    record->next = export_list;
    export_list = record;
  }
  return 0;
}

void free_exports() {
  while (export_list != nullptr) {
    export_record* next = export_list->next;
    release_strings(export_list);
    global_free(export_list);
    export_list = next;
  }
}
