// Building and reading wire bytes in tests: units in network order, padded
// opaque data, call headers. Plain bytes only, so that clients outside the
// server (the end-to-end and fuzz clients) use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace wire {

using bytes = std::vector<uint8_t>;

inline void put(bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 24));
  b.push_back(static_cast<uint8_t>(v >> 16));
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// The unit at p, read in network order; the caller has checked that four
// bytes are there.
inline uint32_t unit_at(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint32_t unit_at(const bytes& b, size_t at) { return unit_at(b.data() + at); }

inline bytes units(std::initializer_list<uint32_t> vs) {
  bytes b;
  for (uint32_t v : vs) put(b, v);
  return b;
}

// Raw bytes, or text, followed by zero bytes up to a multiple of 4.
inline bytes padded(bytes b) {
  while (b.size() % 4 != 0) b.push_back(0);
  return b;
}
inline bytes padded(const std::string& s) { return padded(bytes(s.begin(), s.end())); }

inline bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An XDR string: its length, then the padded text.
inline bytes text(const std::string& s) { return units({static_cast<uint32_t>(s.size())}) + padded(s); }

// An AUTH_UNIX credential body.
inline bytes auth_unix_body(uint32_t stamp, const std::string& name, uint32_t uid, uint32_t gid,
                            const std::vector<uint32_t>& gids) {
  bytes b = units({stamp, static_cast<uint32_t>(name.size())}) + padded(name) +
            units({uid, gid, static_cast<uint32_t>(gids.size())});
  for (uint32_t g : gids) put(b, g);
  return b;
}

// A call header: xid, CALL, RPC version, program, version, procedure, then
// the credential and verifier (flavour, length, padded body).
inline bytes call_header(uint32_t xid, uint32_t prog, uint32_t vers, uint32_t proc,
                         uint32_t cred_flavor = 0, const bytes& cred = {},
                         uint32_t verf_flavor = 0, const bytes& verf = {}, uint32_t mtype = 0,
                         uint32_t rpcvers = 2) {
  return units({xid, mtype, rpcvers, prog, vers, proc, cred_flavor,
                static_cast<uint32_t>(cred.size())}) +
         padded(cred) + units({verf_flavor, static_cast<uint32_t>(verf.size())}) + padded(verf);
}

}  // namespace wire
