// The toolkit's DOS drives: the DOS layer's drives, with drive A:, the setup
// disk, the setup program's own folder unless DOS_DRIVE_A says otherwise.
#pragma once

#include <string>

namespace setupkit {

// Makes drive A: the setup program's folder when DOS_DRIVE_A names none, by
// setting it for this process; when no DOS_DRIVE_* was set at all, C: stays
// the working directory (DOS_DRIVE_C "."). Every toolkit call that reaches
// the drives calls this first.
void UseSetupDisk();

// True for a path that starts "X:\" (or "X:/"): the toolkit's DOS paths.
bool IsDosPath(const std::string& path);

// Host path of a DOS path "X:\NAME\NAME", as the DOS layer resolves it (an
// existing name matched ignoring case, a new last name kept as given). False
// when the path is no DOS path, the drive is none, a directory on the way is
// missing or a host link leads off the drive; the DOS error is then left for
// dos::get_errno().
bool HostPath(const std::string& dos_path, std::string* host);

// The folder the running program was started from.
std::string ProgramFolder();

}  // namespace setupkit
