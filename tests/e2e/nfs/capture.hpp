// The capture of the run (see capture.cpp) leaves out this client address.
#pragma once

namespace e2e {
constexpr const char* kBadInputAddress = "127.0.0.66";
}  // namespace e2e
