// A memory stream whose in-place operation always declines, to run the
// field-by-field paths of header and credential code.
#pragma once

#include <cstdint>

#include "rpc/xdr.hpp"

namespace wire {

class NoInlineStream {
 public:
  NoInlineStream(char* buf, uint16_t size, int16_t op) {
    xdrmem_create(&xdrs, buf, size, op);
    ops_ = *xdrs.ops;
    ops_.inline_ = [](XDR*, int16_t) -> char* { return nullptr; };
    xdrs.ops = &ops_;
  }
  XDR xdrs;

 private:
  xdr_ops ops_;
};

}  // namespace wire
