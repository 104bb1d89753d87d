// RPC over a byte stream as a client writes and reads it (RFC 1057's record
// marking): each fragment is led by a 4-byte mark, its length in the low 31
// bits and, on the last fragment of a record, the top bit. Plain bytes only,
// independent of the server's transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rpc/wire.hpp"

namespace wire {

constexpr uint32_t kLastFragment = 0x80000000u;

inline bytes fragment_mark(uint32_t length, bool last) { return units({length | (last ? kLastFragment : 0)}); }

// message as one record cut into fragments of the given sizes, the last
// fragment taking what is left (one fragment when sizes is empty).
inline bytes record(const bytes& message, const std::vector<size_t>& sizes = {}) {
  bytes out;
  size_t at = 0;
  for (size_t size : sizes) {
    if (size >= message.size() - at) break;
    out = out + fragment_mark(static_cast<uint32_t>(size), false);
    out.insert(out.end(), message.begin() + static_cast<long>(at), message.begin() + static_cast<long>(at + size));
    at += size;
  }
  out = out + fragment_mark(static_cast<uint32_t>(message.size() - at), true);
  out.insert(out.end(), message.begin() + static_cast<long>(at), message.end());
  return out;
}

// Joins the fragments of a stream back into records, as they arrive.
class record_reader {
 public:
  void add(const uint8_t* data, size_t n) { pending_.insert(pending_.end(), data, data + n); }
  // The next whole record, taken out of what arrived; false when none is
  // whole yet.
  bool take(bytes* out) {
    size_t at = 0;
    bytes joined;
    for (;;) {
      if (pending_.size() - at < 4) return false;
      uint32_t mark = uint32_t{pending_[at]} << 24 | uint32_t{pending_[at + 1]} << 16 |
                      uint32_t{pending_[at + 2]} << 8 | pending_[at + 3];
      size_t length = mark & ~kLastFragment;
      if (pending_.size() - at - 4 < length) return false;
      joined.insert(joined.end(), pending_.begin() + static_cast<long>(at + 4),
                    pending_.begin() + static_cast<long>(at + 4 + length));
      at += 4 + length;
      if ((mark & kLastFragment) != 0) break;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
    *out = std::move(joined);
    return true;
  }
  // Bytes of a record not yet whole.
  size_t waiting() const { return pending_.size(); }
  void clear() { pending_.clear(); }

 private:
  bytes pending_;
};

}  // namespace wire
