// The toolkit's own view of DOS drives: drive letters to host directories.
//
// Drive X is the host directory in DOS_DRIVE_X. Drive A:, the setup disk, is
// the setup program's own folder unless DOS_DRIVE_A says otherwise. With no
// DOS_DRIVE_* at all, C: is the working directory. The server's DOS layer
// keeps the same rules; this small copy keeps the installer free of it.
#pragma once

#include <string>

namespace setupkit {

// Host directory of a drive letter (either case), without a trailing "/";
// empty when there is none.
std::string DriveRoot(char letter);

// Host path of a DOS path "X:\NAME\NAME" ("\" or "/" separators). A name
// that exists is matched exactly, else ignoring ASCII case; a name that does
// not exist is kept as given; "." is skipped and ".." never climbs above the
// drive's root. False when the path has no "X:\" start, the drive is none,
// or a host link on the way leads off the drive.
bool HostPath(const std::string& dos_path, std::string* host);

// The folder the running program was started from.
std::string ProgramFolder();

}  // namespace setupkit
