// The setup driver's routines around the toolkit (see setupapi.hpp).
#include "setup/setupapi.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace setupkit;

// Wraps the toolkit calls so that the setup run gets plain results and failures are reported in
// one way. The argument-checking wrappers reject bad input through BadArgErr and report a refused
// toolkit call through ApiFailed; both show a box and call End, and the wrapper returns 0. End
// only records the outcome in Err and CatchBuf, so control comes back to the caller, which has to
// stop by itself. Start-up failures bypass End and are handed back as 1.
const char* const szAppName = "Velmor NFS server";
const char* const szCuiDll = "mscuistf.dll";
const char* const szHelpProc = "FHelpDlgProc";
HWND hwndFrame = 0;
int16_t Err = kErrNone;
RecoveryPoint CatchBuf = {false, false};

namespace {

constexpr size_t kLineSize = 256;
constexpr size_t kArgsSize = 512;
constexpr uint16_t kMaxGroupName = 24;

// How a dialog was left, as "DLGEVENT" says; anything else is CONTINUE.
struct DialogEvent {
  const char* event;
  int16_t result;
};
const DialogEvent kDialogEvents[] = {
    {"CONTINUE", kDlgContinue},
    {"EXIT", kDlgExit},
    {"REACTIVATE", kDlgReactivate},
    {"BACK", kDlgBack},
};

bool ValidGroupName(const char* group) { return group && *group && std::strlen(group) <= kMaxGroupName; }

// The API failure of routine: the box, then End.
void ApiFailed(const char* routine, const char* args) {
  StfApiErr("Failed", routine, args);
  End();
}

}  // namespace

bool Unwinding() { return CatchBuf.unwinding; }

int16_t UIStartDlg(const char* library, uint16_t dialog, const char* procedure, uint16_t help_dialog,
                   const char* help_procedure) {
  // The way the dialog was left is taken from the symbol DLGEVENT, so the symbol is read only
  // after this call.
  FDODIALOG(hwndFrame, library, dialog, procedure, help_dialog, help_procedure);
  char event[64];
  CBGETSYMBOLVALUE("DLGEVENT", event, sizeof event);
  for (const DialogEvent& e : kDialogEvents)
    if (std::strcmp(event, e.event) == 0) return e.result;
  return kDlgContinue;
}

void UIPop(uint16_t count) { FKILLNDIALOGS(count); }

// Continue takes the question down and resumes the setup. Exit calls End, after which the caller's
// loop sees Unwinding() and stops. Back and Reactivate ask again.
void AskQuit() {
  for (;;) {
    int16_t r = UIStartDlg(szCuiDll, 200, "FQuitDlgProc", kHelpDlg, szHelpProc);
    if (r == kDlgContinue) {
      UIPop(1);
      return;
    }
    if (r == kDlgExit) {
      End();
      return;
    }
  }
}

void BadPath() {
  while (UIStartDlg(szCuiDll, 6400, "FInfo0DlgProc", 0, "") == kDlgReactivate) {
  }
  UIPop(1);
}

// "C:\VELMOR" and "LOGFILE.OUT" give "C:\VELMOR\LOGFILE.OUT", while a directory such as "C:\"
// already ends in a backslash and gets no second one. If one part is null or empty the other is
// copied alone; if both are, result becomes an empty string.
void MakePath(const char* directory, const char* file, char* result, size_t size) {
  if (!result || size == 0) return;
  bool no_dir = !directory || !*directory, no_file = !file || !*file;
  if (no_dir) {
    std::snprintf(result, size, "%s", no_file ? "" : file);
  } else if (no_file) {
    std::snprintf(result, size, "%s", directory);
  } else {
    bool slash = directory[std::strlen(directory) - 1] == '\\';
    std::snprintf(result, size, "%s%s%s", directory, slash ? "" : "\\", file);
  }
}

void WriteToLogFile(const char* format, ...) {
  char line[kLineSize];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  FWRITETOLOGFILE(line, 1);
}

void Error(const char* format, ...) {
  char text[kLineSize];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  MessageBeep(MB_ICONEXCLAMATION);
  MessageBox(hwndFrame, text, szAppName, MB_OK | MB_ICONEXCLAMATION);
}

// A closing bracket would end a section header early in an INF file, so a name containing one is
// refused.
bool FValidInfSect(const char* section) { return section && *section && !std::strchr(section, ']'); }

int16_t CreateDir(const char* directory, int16_t mode) {
  char args[kArgsSize];
  // Going through uint16_t prints a negative mode as its 16-bit pattern, so -1 appears as 65535.
  std::snprintf(args, sizeof args, "%s, %u", directory ? directory : "", unsigned(uint16_t(mode)));
  if (!FVALIDFATDIR(directory)) {
    BadArgErr(1, "CreateDir", args);
    return 0;
  }
  if (!FCREATEDIR(directory, mode)) {
    ApiFailed("CreateDir", args);
    return 0;
  }
  return 1;
}

int16_t AddSectionFilesToCopyList(const char* section, const char* source, const char* destination) {
  char args[kArgsSize];
  std::snprintf(args, sizeof args, "%s, %s, %s", section ? section : "", source ? source : "",
                destination ? destination : "");
  // The checks run left to right and stop at the first bad argument, whose position becomes the
  // number in the box; 0 means that all three passed.
  uint16_t bad = !FValidInfSect(section) ? 1 : !FVALIDFATDIR(source) ? 2 : !FVALIDFATDIR(destination) ? 3 : 0;
  if (bad) {
    BadArgErr(bad, "AddSectionFilesToCopyList", args);
    return 0;
  }
  if (!FADDSECTIONFILESTOCOPYLIST(section, source, destination)) {
    ApiFailed("AddSectionFilesToCopyList", args);
    return 0;
  }
  return 1;
}

int16_t CopyFilesInCopyList() { return GRCCOPYFILESINCOPYLIST(HINSTFRAME()); }

int16_t ShowProgmanGroup(const char* group, int16_t show_command, int16_t mode) {
  if (!ValidGroupName(group)) {
    // group may be null here; StfApiErr then leaves out the parentheses.
    BadArgErr(1, "ShowProgmanGroup", group);
    return 0;
  }
  char show[8], args[kArgsSize];
  // The toolkit call takes the show command as text; eight bytes hold even "-32768".
  std::snprintf(show, sizeof show, "%d", show_command);
  std::snprintf(args, sizeof args, "%s, %u, %u", group, unsigned(uint16_t(show_command)),
                unsigned(uint16_t(mode)));
  if (!FSHOWPROGMANGROUP(group, show, mode)) {
    ApiFailed("ShowProgmanGroup", args);
    return 0;
  }
  return 1;
}

int16_t CreateProgmanItem(const char* group, const char* title, const char* command, const char* other,
                          int16_t mode) {
  char args[kArgsSize], item[kLineSize];
  std::snprintf(args, sizeof args, "%s, %s, %s, %s, %u", group ? group : "", title ? title : "",
                command ? command : "", other ? other : "", unsigned(uint16_t(mode)));
  if (!ValidGroupName(group)) {
    BadArgErr(1, "CreateProgmanItem", args);
    return 0;
  }
  // A non-empty other is joined to the title with a comma, as in "title,other"; otherwise the
  // title goes alone.
  if (other && *other) std::snprintf(item, sizeof item, "%s,%s", title ? title : "", other);
  else std::snprintf(item, sizeof item, "%s", title ? title : "");
  if (!FCREATEPROGMANITEM(group, item, command, mode)) {
    ApiFailed("CreateProgmanItem", args);
    return 0;
  }
  return 1;
}

void StfApiErr(const char* message, const char* routine, const char* args) {
  char text[kArgsSize + kLineSize];
  if (args && *args) std::snprintf(text, sizeof text, "%s: %s (%s)", message, routine, args);
  else std::snprintf(text, sizeof text, "%s: %s", message, routine);
  MessageBox(hwndFrame, text, "Pelsin API Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

void BadArgErr(uint16_t number, const char* routine, const char* args) {
  char message[32];
  std::snprintf(message, sizeof message, "Bad Arg %u", number);
  StfApiErr(message, routine, args);
  End();
}

// While no recovery point is set, only Err changes and the unwinding flag is left as it was.
void End() {
  Err = kErrEndedEarly;
  if (CatchBuf.set) CatchBuf.unwinding = true;
}

int16_t InitFrame(const char* command_line) {
  HWND frame = INITIALIZEFRAME(command_line);
  if (frame == 0) StfApiErr("Failed", "InitFrame", command_line);
  // A negative handle counts as failure too, but only 0 brings up the box.
  return frame > 0 ? 0 : 1;
}

int16_t InitInstall() {
  HINSTANCE instance = HINSTFRAME();
  HWND frame = HWNDFRAME();
  if (FINITIALIZEINSTALL(instance, frame)) return 0;
  StfApiErr("Failed", "InitInstall", nullptr);
  return 1;
}

int16_t InitSetup(const char* command_line) {
  if (InitFrame(command_line) != 0) return 1;
  if (InitInstall() != 0) {
    // The frame already exists at this point, so it is taken down before the failure is handed
    // back.
    TERMINATEFRAME();
    return 1;
  }
  return 0;
}

// Success is 1 here, the reverse of InitSetup and its helpers. A failure shows a box but does not
// call End.
int16_t ReadInfFile(const char* path) {
  if (FOPENINF(path, 1, 0)) return 1;
  Error("Failed to read %s", path);
  return 0;
}
