// The alias maker and the aliases of a directory. A directory's names are
// taken whole before any alias is given, so that the aliases depend on which
// names the directory holds and never on the order the host lists them in.
#include "platform/dos/aliases.hpp"

#include <algorithm>
#include <cstring>

#include "platform/dos/code_pages.hpp"
#include "platform/dos/host.hpp"

namespace dos {

namespace {

// Crockford's base 32: digits and capitals without I, L, O and U.
constexpr char kHashDigits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// The longest alias is 22 characters: a leading dot, 6 of the stem, '~', 5 digits, a dot and 8 of
// the extension. An alias buffer needs one more for the terminator.
constexpr size_t kHashLength = 5;
constexpr size_t kBaseMost = 6;
constexpr size_t kExtensionMost = 8;
// Past this many attempts a name is left without an alias (a directory would
// need millions of names of one beginning and extension to get there).
constexpr uint16_t kMostAttempts = 4096;

// The zero test comes first because strchr would also find the terminator of kHashDigits. It also
// stops alias_shaped at the end of a name too short to hold five digits.
bool is_hash_digit(char c) {
  char f = fold_char(c);
  return f != '\0' && std::strchr(kHashDigits, f) != nullptr;
}

// One FNV-1a round per byte, continuing from h, so that make_alias can add the attempt number to a
// finished hash.
uint32_t fnv(uint32_t h, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(bytes[i])) * 16777619u;
  return h;
}

uint32_t name_hash(const char* name) { return fnv(2166136261u, name, std::strlen(name)); }

// Hashes the folded characters, so that spellings that fold alike start their probe in host_of at
// the same slot.
uint32_t folded_hash(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* p = name; *p != '\0'; ++p) h = (h ^ static_cast<uint8_t>(fold_char(*p))) * 16777619u;
  return h;
}

// Each character of [begin, end) that an alias may keep, in the clients'
// set, into out, up to most bytes; the count kept. all_kept is cleared when
// any character is left out.
size_t kept_characters(const char* begin, const char* end, char* out, size_t most, bool* all_kept) {
  size_t used = 0;
  *all_kept = true;
  for (const char* p = begin; p < end;) {
    uint32_t c;
    size_t n;
    uint8_t byte;
    bool valid = next_utf8(p, &c, &n);
    p += n;
    // '~' is left out so that the first one in an alias is the mark before its digits, as
    // alias_shaped expects. Once out is full the loop runs on only to clear all_kept.
    if (valid && byte_of(current_charset(), c, &byte) && is_name_char(byte) && byte != ' ' && byte != '.' &&
        byte != '~' && used < most) {
      out[used++] = static_cast<char>(byte);
    } else {
      *all_kept = false;
    }
  }
  return used;
}

void fold_into(const char* name, std::string* out) {
  out->clear();
  for (const char* p = name; *p != '\0'; ++p) out->push_back(fold_char(*p));
}

// Linear probing: the index size must be a power of two for the mask to work, and a slot must be
// free or the search would not end. Zero marks a free slot, so value must not be zero.
void put_index(std::vector<uint32_t>* index, uint32_t hash, uint32_t value) {
  size_t mask = index->size() - 1;
  size_t i = hash & mask;
  while ((*index)[i] != 0) i = (i + 1) & mask;
  (*index)[i] = value;
}

}  // namespace

void make_alias(const char* host, uint16_t attempt, char (&out)[kAliasMax + 1]) {
  const char* stem = host;
  size_t used = 0;
  if (*stem == '.') {
    out[used++] = '.';
    ++stem;
  }
  // The search starts behind a leading dot, so ".profile" is all stem and has no extension.
  const char* dot = std::strrchr(stem, '.');
  const char* stem_end = dot != nullptr ? dot : stem + std::strlen(stem);
  bool all_kept;
  used += kept_characters(stem, stem_end, out + used, kBaseMost, &all_kept);
  // The hash covers the whole host name, so names alike in their first six kept characters still
  // differ in their digits.
  uint32_t h = name_hash(host);
  if (attempt > 0) {
    char bytes[2] = {static_cast<char>(attempt), static_cast<char>(attempt >> 8)};
    h = fnv(h, bytes, 2);
  }
  // The last steps of MurmurHash3, so that every bit of the name reaches
  // the digits taken.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  out[used++] = '~';
  // Five bits a digit, from the top: the shifts are 27, 22, 17, 12 and 7, so the lowest 7 bits go
  // unused.
  for (size_t i = 0; i < kHashLength; ++i) out[used++] = kHashDigits[(h >> (27 - 5 * i)) & 31];
  if (dot != nullptr && dot[1] != '\0') {
    char extension[kExtensionMost + 1];
    size_t n = kept_characters(dot + 1, dot + std::strlen(dot), extension, kExtensionMost, &all_kept);
    // An extension is kept whole or not at all: a nine-character one is dropped, not cut to eight.
    if (all_kept) {
      out[used++] = '.';
      std::memcpy(out + used, extension, n);
      used += n;
    }
  }
  out[used] = '\0';
}

// Tells whether a name could pass for a product of make_alias. "ab~01234.txt" does;
// "abcdefg~01234" does not, having seven characters before the '~', nor does "ab~01234.", whose
// extension is empty.
bool alias_shaped(const char* name) {
  const char* p = name[0] == '.' ? name + 1 : name;
  const char* tilde = std::strchr(p, '~');
  if (tilde == nullptr || static_cast<size_t>(tilde - p) > kBaseMost) return false;
  for (const char* b = p; b < tilde; ++b) {
    if (*b == '.' || *b == ' ') return false;
  }
  for (size_t i = 1; i <= kHashLength; ++i) {
    if (!is_hash_digit(tilde[i])) return false;
  }
  const char* rest = tilde + 1 + kHashLength;
  if (*rest == '\0') return true;
  if (*rest != '.') return false;
  size_t n = std::strlen(rest + 1);
  return n >= 1 && n <= kExtensionMost && std::strpbrk(rest + 1, ". ~") == nullptr;
}

void directory_aliases::clear() {
  text_.clear();
  pending_.clear();
  taken_.clear();
  rows_.clear();
  by_host_.clear();
  by_alias_.clear();
}

// Returns an offset, not a pointer, because text_ may move its characters as it grows.
uint32_t directory_aliases::keep(const char* text) {
  auto offset = static_cast<uint32_t>(text_.size());
  text_.insert(text_.end(), text, text + std::strlen(text) + 1);
  return offset;
}

// A name the clients can spell needs no alias, but one shaped like an alias is reserved in taken_
// so that finish never gives it to another file. The rest wait for finish.
void directory_aliases::add(const char* host) {
  char client[kMaxName + 1];
  if (!client_spelling(host, client, sizeof client)) {
    pending_.push_back(keep(host));
  } else if (alias_shaped(client)) {
    std::string folded;
    fold_into(client, &folded);
    taken_.insert(folded);
  }
}

// Call it once all names are added: it empties taken_, so a later round would not know which
// aliases are in use. Sorting by bytes fixes which of two colliding names gets the earlier
// attempt.
void directory_aliases::finish() {
  std::sort(pending_.begin(), pending_.end(),
            [this](uint32_t a, uint32_t b) { return std::strcmp(text_at(a), text_at(b)) < 0; });
  std::string folded;
  for (uint32_t host : pending_) {
    char alias[kAliasMax + 1];
    for (uint16_t attempt = 0; attempt < kMostAttempts; ++attempt) {
      make_alias(text_at(host), attempt, alias);
      fold_into(alias, &folded);
      // A failed insert means that a real name or an earlier alias holds this spelling, folded;
      // the next attempt changes the digits.
      if (taken_.insert(folded).second) {
        rows_.push_back({host, keep(alias)});
        break;
      }
    }
  }
  pending_.clear();
  pending_.shrink_to_fit();
  taken_.clear();
  // A power of two at least twice the rows, so half the slots or more stay free and every probe
  // ends: 3 rows get 8 slots, 5 get 16.
  size_t slots = 8;
  while (slots < 2 * rows_.size()) slots *= 2;
  by_host_.assign(slots, 0);
  by_alias_.assign(slots, 0);
  for (size_t r = 0; r < rows_.size(); ++r) {
    put_index(&by_host_, name_hash(text_at(rows_[r].host)), static_cast<uint32_t>(r + 1));
    put_index(&by_alias_, folded_hash(text_at(rows_[r].alias)), static_cast<uint32_t>(r + 1));
  }
}

const char* directory_aliases::alias_of(const char* host) const {
  // Without rows the index may be empty too, and its size less one would wrap round to a useless
  // mask.
  if (rows_.empty()) return nullptr;
  size_t mask = by_host_.size() - 1;
  for (size_t i = name_hash(host) & mask; by_host_[i] != 0; i = (i + 1) & mask) {
    const row& r = rows_[by_host_[i] - 1];
    // Host names are compared exactly, unlike aliases. The pointer returned leads into text_ and
    // holds only until the object is next changed.
    if (std::strcmp(text_at(r.host), host) == 0) return text_at(r.alias);
  }
  return nullptr;
}

const char* directory_aliases::host_of(const char* name) const {
  if (rows_.empty()) return nullptr;
  size_t mask = by_alias_.size() - 1;
  for (size_t i = folded_hash(name) & mask; by_alias_[i] != 0; i = (i + 1) & mask) {
    const row& r = rows_[by_alias_[i] - 1];
    if (same_name(text_at(r.alias), name)) return text_at(r.host);
  }
  return nullptr;
}

// Expects aliases to be finished. False when the host name has neither a client spelling nor an
// alias that fits into size with its terminator.
bool shown_name(const directory_aliases& aliases, const char* host, char* out, size_t size) {
  if (client_spelling(host, out, size)) return true;
  const char* alias = aliases.alias_of(host);
  if (alias == nullptr || std::strlen(alias) >= size) return false;
  std::strcpy(out, alias);
  return true;
}

// The result matches hosts in order and length; a name that cannot be shown leaves an empty string
// in its place.
std::vector<std::string> shown_names(const std::vector<std::string>& hosts) {
  directory_aliases aliases;
  for (const std::string& h : hosts) aliases.add(h.c_str());
  aliases.finish();
  std::vector<std::string> out;
  for (const std::string& h : hosts) {
    char name[kMaxName + 1];
    out.push_back(shown_name(aliases, h.c_str(), name, sizeof name) ? name : "");
  }
  return out;
}

}  // namespace dos
