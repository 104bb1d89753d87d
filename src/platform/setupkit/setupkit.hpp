// The setup toolkit: the frame, dialogs, symbol table, installation script,
// copy engine, log file and program groups that the setup program drives.
//
// The operations carry the names and arguments the setup program calls them
// by. Paths are DOS paths ("C:\VELMOR") on the drives of drive_map.hpp; the
// setup program's own folder is drive A:. Dialogs show in the terminal, or,
// when the command line names an answer file (--answers FILE), are answered
// from that file one line per dialog. Every call is recorded in the call log
// (and in the file named by --trace FILE), one line each, so a run can be
// checked against the order the setup program must keep.
//
// Failure is a zero result (frame: 0, or -1 for "end quietly"); nothing
// throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setupkit {

using HWND = int16_t;
using HINSTANCE = int16_t;

// Shell library: the frame window.
// Parses the toolkit's own options from the command line and opens the
// frame: its handle, 0 on failure, -1 when the run should end quietly
// (--help was asked for).
HWND INITIALIZEFRAME(const char* command_line);
// What the command line asks of the program before any setup: -1 to go on;
// 0 after printing the usage (--help) or the version (--version); 2 after
// printing why and the usage for an option the toolkit does not know.
int CommandLineStatus(const char* command_line);
HWND HWNDFRAME();
HINSTANCE HINSTFRAME();
// Chooses the frame's background picture (library, picture number).
int16_t FSETBITMAP(const char* library, uint16_t bitmap);
int16_t FSETSYMBOLVALUE(const char* symbol, const char* value);
// Closes the frame and releases everything the run still holds (open log
// file, script, copy list, dialogs, the terminal).
void TERMINATEFRAME();

// Common library.
// Copies the symbol's value (empty when unset) into buffer, cut to size-1
// bytes; returns the value's full length.
uint16_t CBGETSYMBOLVALUE(const char* symbol, char* buffer, uint16_t size);
int16_t FOPENINF(const char* path, int16_t check, int16_t condition);
// append 0: the log starts empty; nonzero: lines go after what it holds.
int16_t FOPENLOGFILE(const char* path, int16_t append);
// end_line nonzero: the line is ended with a line feed.
int16_t FWRITETOLOGFILE(const char* line, int16_t end_line);
int16_t FCLOSELOGFILE();
int16_t FVALIDFATDIR(const char* directory);
int16_t FADDSECTIONFILESTOCOPYLIST(const char* section, const char* source, const char* destination);

// Install library.
int16_t FINITIALIZEINSTALL(HINSTANCE instance, HWND frame);
int16_t FISDIRWRITABLE(const char* directory);
// mode 0: the directory and any missing parents are made; an existing
// directory is success.
int16_t FCREATEDIR(const char* directory, int16_t mode);
// 0 (grcOkay) when every queued file was copied; the list is emptied.
int16_t GRCCOPYFILESINCOPYLIST(HINSTANCE instance);
int16_t FCREATEPROGMANGROUP(const char* group, const char* path, int16_t mode);
int16_t FSHOWPROGMANGROUP(const char* group, const char* show_command, int16_t mode);
// mode with cmoOverwrite (1024): an item of the same title is replaced;
// without it an existing item is kept as it is.
int16_t FCREATEPROGMANITEM(const char* group, const char* title, const char* command, int16_t mode);

constexpr int16_t cmoOverwrite = 1024;
constexpr int16_t grcOkay = 0;
constexpr int16_t grcNotOkay = 1;

// User-interface library: dialogs by number, kept on screen until removed.
int16_t FDODIALOG(HWND parent, const char* library, uint16_t dialog, const char* procedure,
                  uint16_t help_dialog, const char* help_procedure);
int16_t FKILLNDIALOGS(uint16_t count);

// The desktop's message box and beep, drawn in the toolkit's screen (on
// stderr when there is none). MessageBox returns IDOK.
constexpr uint16_t MB_OK = 0x0000;
constexpr uint16_t MB_ICONSTOP = 0x0010;
constexpr uint16_t MB_ICONEXCLAMATION = 0x0030;
constexpr uint16_t MB_TASKMODAL = 0x2000;
constexpr int16_t IDOK = 1;
int16_t MessageBox(HWND parent, const char* text, const char* title, uint16_t flags);
void MessageBeep(uint16_t type);
// The frame's caption.
void SetWindowText(HWND window, const char* text);

// The command line as one text from argv (arguments with blanks or quotes
// are quoted), as the frame expects it.
std::string JoinCommandLine(int argc, char** argv);

// Every call made since the start of the process (or ClearCallLog).
const std::vector<std::string>& CallLog();
void ClearCallLog();

}  // namespace setupkit
