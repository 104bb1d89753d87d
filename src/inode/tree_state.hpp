// The state file: the numbers the tree has given, kept from one run to the
// next, so that a handle or fileid a client holds names the same object
// after a restart (after SIGTERM as after SIGKILL). It holds a record of
// every directory node (its slot, parent, name and host identity) and of
// every file number (its directory and name), and while the server runs a
// record of every number given, placed again or given up is appended
// before the reply that carries it leaves. At start-up the records are
// played back into the fresh tree and the file is written anew from it;
// it is written anew too whenever it has grown to twice what the tree holds.
#pragma once

#include <cstdint>

// Where the state file is when HALVEX_STATE does not say.
constexpr const char* TREE_STATE_DEFAULT = "halvex.state";

// Plays the state file at path back into the fresh tree (after tree_init,
// before the exports are read): every number it holds that can be trusted
// is put back where it was, and a directory the drives no longer hold as
// the file says (removed, replaced, or a drive that is another directory
// now) is dropped with everything below it. A file that cannot be read, is
// not a state file of this version, or is cut short or damaged, gives what
// can be trusted: the records before the damage, or nothing. Nothing is
// written; tree_state_begin says what happened.
void tree_restore(const char* path);

// After the exports are read: asks the host for the identity of every
// directory not yet known, writes the state file anew from the tree and
// keeps it open for the records to come. Logs one line beginning "state: "
// with what was kept and, when the file cannot be written, that handles
// then last for this run only.
void tree_state_begin();

// Writes what was recorded since the last call to the file (handed to the
// host, not waited for on the disk), so that a reply never carries a number
// the file does not hold; writes the file anew when it has grown past
// twice what the tree holds.
void tree_state_flush();

// Flushes and closes the file (at exit, from tree_free); nothing more is
// recorded.
void tree_state_end();
