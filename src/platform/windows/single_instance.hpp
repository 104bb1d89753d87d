// Single instance: one running copy of a program per network namespace,
// claimed by binding an abstract Unix socket named after the program. The
// claim lasts until it is released or the process ends; the kernel drops it
// however the process ends, so a copy that crashed never blocks the next.
// The server and the installer both claim theirs here.
#pragma once

// True when this process now holds the claim on name; false when it is held
// already (or the claim cannot be made).
bool ClaimSingleInstance(const char* name);
// Lets go of the claim before the process ends (a program run more than once
// in one process, as the installer is in its tests).
void ReleaseSingleInstance();
