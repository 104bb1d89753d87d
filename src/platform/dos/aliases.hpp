// Aliases: the names under which clients see host names DOS cannot hold (a
// character DOS refuses, one the clients' set lacks, invalid UTF-8, a device
// name). An alias is made from the host name alone: a leading "." when the
// name has one, up to six of its characters that DOS can hold (no blank, dot
// or "~"), "~", five characters of a hash of the whole host name, and the
// extension when DOS can hold it (one to eight characters after the last
// dot): "Müller.txt" is "Mller~246KW.txt" to an ascii client. So it is the
// same in every listing and after every restart, and nothing needs to
// remember it. Within a directory each alias is unique: one that another
// name of the directory already shows (an alias-shaped host name, or the
// alias of a name earlier in byte order) is passed over for the next hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace dos {

constexpr size_t kAliasMax = 1 + 6 + 1 + 5 + 1 + 8;

// Attempt 0 is a name's first alias; each further attempt gives the next
// hash.
void make_alias(const char* host, uint16_t attempt, char (&out)[kAliasMax + 1]);
// True when name, in any letter case, has the shape of an alias (every alias
// has it); such a name is the only kind that can take one's place.
bool alias_shaped(const char* name);

// The aliases of one directory, from all its host names.
class directory_aliases {
 public:
  // Empty again.
  void clear();
  // Each host name of the directory, once, in any order.
  void add(const char* host);
  // After the last add: each name that needs an alias gets it.
  void finish();
  // The alias of a host name of the directory; null when it needs none, or
  // the directory had no such name when it was read.
  const char* alias_of(const char* host) const;
  // The host name whose alias name is, in any letter case; null when none.
  const char* host_of(const char* name) const;
  size_t size() const { return rows_.size(); }
  // The host name and alias of each row, 0 to size() - 1.
  const char* host_at(size_t row) const { return text_at(rows_[row].host); }
  const char* alias_at(size_t row) const { return text_at(rows_[row].alias); }

 private:
  struct row {
    uint32_t host;   // offsets into text_
    uint32_t alias;
  };
  uint32_t keep(const char* text);
  const char* text_at(uint32_t offset) const { return text_.data() + offset; }
  std::vector<char> text_;         // host names, then aliases, each NUL-ended
  std::vector<uint32_t> pending_;  // host names that need an alias
  std::unordered_set<std::string> taken_;  // names shown, folded, while building
  std::vector<row> rows_;
  std::vector<uint32_t> by_host_, by_alias_;  // open addressing: row + 1, 0 empty
};

// The name clients see for a host name of the directory the table was made
// of, into out (size bytes): the name in the clients' set when DOS can hold
// it there, else its alias. False when it has none.
bool shown_name(const directory_aliases& aliases, const char* host, char* out, size_t size);

// The names a directory of these host names shows, in their order ("" for
// one without a name).
std::vector<std::string> shown_names(const std::vector<std::string>& hosts);

}  // namespace dos
