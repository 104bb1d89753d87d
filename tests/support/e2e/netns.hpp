// Entering a private network namespace (as `unshare -rn` does).
#pragma once

#include <string>

namespace e2e {
// Must run while the process has one thread. False with a reason on failure.
bool enter_private_network(std::string* error);
}  // namespace e2e
