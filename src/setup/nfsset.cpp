// The setup program's run: welcome, destination, installation, closing
// dialog (see nfsset.hpp).
#include "setup/nfsset.hpp"

#include <cstdio>
#include <cstring>

#include "platform/windows/single_instance.hpp"
#include "setup/setupapi.hpp"

using namespace setupkit;

// Runs the installer as one sequence: reset the shared state, start the toolkit frame, ask for a
// destination, install, then show a closing dialog. The chosen path travels in szDest, and Err
// carries the outcome to the choice of that last dialog. A step that fails through End leaves the
// unwinding flag set, so the code here tests that flag or a zero result before going on.
char szDest[80];
const char* szProgmanGroup = "Velmor TCP/IP";
const char* const szCaption = "Velmor  NFS server setup";

namespace {

const char kDefaultDest[] = "C:\\VELMOR";
constexpr uint16_t kWelcomeDlg = 100, kDestDlg = 300;
constexpr uint16_t kDoneDlg = 700, kCopyFailedDlg = 400, kEndedDlg = 600;
constexpr int16_t kItemMode = 1024;

// Must run before InitSetup, whose error boxes already take hwndFrame as their owner, here 0.
void ResetRun() {
  std::snprintf(szDest, sizeof szDest, "%s", kDefaultDest);
  szProgmanGroup = "Velmor TCP/IP";
  hwndFrame = 0;
  Err = kErrNone;
  CatchBuf = {false, false};
}

// Welcome and destination dialogs; returns with szDest chosen, or when the
// run is unwinding.
void AskDestination() {
  enum Step { kWelcome, kDestInit, kDest, kChosen } step = kWelcome;
  while (step != kChosen && !Unwinding()) {
    switch (step) {
      case kWelcome:
        if (UIStartDlg(szCuiDll, kWelcomeDlg, "FInfoDlgProc", kHelpDlg, szHelpProc) == kDlgContinue) {
          UIPop(1);
          step = kDestInit;
        } else {
          AskQuit();
        }
        break;
      case kDestInit:
        FSETSYMBOLVALUE("EditTextIn", szDest);
        FSETSYMBOLVALUE("EditFocus", "END");
        step = kDest;
        break;
      // A reactivated dialog matches no branch below, so the step stays kDest and the dialog is
      // started again.
      case kDest: {
        int16_t r = UIStartDlg(szCuiDll, kDestDlg, "FEditDlgProc", kHelpDlg, szHelpProc);
        // The text is read back whichever way the dialog was left, so a path typed before Back or
        // Exit reappears when kDestInit next loads szDest into the edit field.
        CBGETSYMBOLVALUE("EditTextOut", szDest, sizeof szDest);
        if (r == kDlgContinue) {
          if (FISDIRWRITABLE(szDest)) {
            UIPop(1);
            step = kChosen;
          } else {
            BadPath();
          }
        } else if (r == kDlgBack) {
          UIPop(1);
          step = kWelcome;
        } else if (r == kDlgExit) {
          AskQuit();
          step = kDestInit;
        }
        break;
      }
      case kChosen: break;
    }
  }
}

// The closing dialog for the outcome, shown again while it is reactivated.
void Closing() {
  // Err 0 picks dialog 700, 1025 picks 600, and another value, such as 1024 from a failed copy,
  // picks 400.
  uint16_t dialog = Err == kErrNone ? kDoneDlg : Err == kErrEndedEarly ? kEndedDlg : kCopyFailedDlg;
  while (UIStartDlg(szCuiDll, dialog, "FInfo0DlgProc", 0, "") == kDlgReactivate) {
  }
  UIPop(1);
}

}  // namespace

void Install() {
  // command has room for its longest case: the 12 characters of "notepad.exe " and at most 79 from
  // path make 91, plus the terminator.
  char source[80], log[80], path[80], command[128];
  CBGETSYMBOLVALUE("STF_SRCDIR", source, sizeof source);
  if (!CreateDir(szDest, 0)) return;
  MakePath(szDest, "LOGFILE.OUT", log, sizeof log);
  FOPENLOGFILE(log, 0);
  WriteToLogFile("");
  WriteToLogFile("  User chose as destination directory: %s", szDest);
  WriteToLogFile("");
  if (!AddSectionFilesToCopyList("Files", source, szDest)) return;
  if (CopyFilesInCopyList() != 0) {
    // A failed copy does not unwind: the program group is skipped and the log is still closed
    // below.
    Err = kErrCopyFailed;
  } else {
    FCREATEPROGMANGROUP(szProgmanGroup, "", 0);
    if (!ShowProgmanGroup(szProgmanGroup, 1, 0)) return;
    MakePath(szDest, "halvex.exe", path, sizeof path);
    if (!CreateProgmanItem(szProgmanGroup, "Velmor NFS server", path, "", kItemMode)) return;
    MakePath(szDest, "halvex.txt", path, sizeof path);
    std::snprintf(command, sizeof command, "notepad.exe %s", path);
    if (!CreateProgmanItem(szProgmanGroup, "ReadNfs.me", command, "", kItemMode)) return;
    MakePath(szDest, "halvex.wri", path, sizeof path);
    std::snprintf(command, sizeof command, "write.exe %s", path);
    if (!CreateProgmanItem(szProgmanGroup, "ReadNfs-me", command, "", kItemMode)) return;
  }
  FCLOSELOGFILE();
}

int16_t SetupMain(const char* command_line) {
  if (!ClaimSingleInstance("pelsin")) return 1;
  ResetRun();
  if (InitSetup(command_line) != 0) {
    ReleaseSingleInstance();
    return 1;
  }
  hwndFrame = HWNDFRAME();
  // The recovery point: from here on End abandons the step in hand and the
  // run goes on at the closing dialog.
  CatchBuf.set = true;
  FSETBITMAP(szCuiDll, 1);
  SetWindowText(hwndFrame, szCaption);
  char inf[80];
  CBGETSYMBOLVALUE("STF_SRCINFPATH", inf, sizeof inf);
  if (!*inf) {
    CBGETSYMBOLVALUE("STF_CWDDIR", inf, sizeof inf);
    // The bound is the space left in inf, less one byte for the terminator that strncat adds.
    std::strncat(inf, "HALVEX.INF", sizeof inf - std::strlen(inf) - 1);
  }
  ReadInfFile(inf);
  AskDestination();
  if (!Unwinding()) Install();
  // Err keeps its value, since Closing reads it to pick the dialog.
  CatchBuf.unwinding = false;  // back at the recovery point
  Closing();
  TERMINATEFRAME();
  ReleaseSingleInstance();
  return 0;
}
