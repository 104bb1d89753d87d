// Single instance: one running copy of a program per network namespace,
// claimed by binding an abstract Unix socket named after the program. The
// claim lasts as long as the process, and the kernel drops it when the
// process ends, however it ends.
#pragma once

// True when this process now holds the claim on name; false when another
// process holds it (or the claim cannot be made).
bool ClaimSingleInstance(const char* name);
