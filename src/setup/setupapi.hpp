// The setup driver's routines around the toolkit: dialogs and their
// results, paths, the log, the argument-checked toolkit calls, the error
// boxes and End.
//
// End does not jump: it sets Err to 1025 and marks the recovery point
// CatchBuf as unwinding. Every routine that can reach End returns as soon
// as Unwinding() is true, and the run goes on at the closing dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/setupkit/setupkit.hpp"

extern const char* const szAppName;
extern setupkit::HWND hwndFrame;
extern int16_t Err;

constexpr int16_t kErrNone = 0;
constexpr int16_t kErrCopyFailed = 1024;
constexpr int16_t kErrEndedEarly = 1025;

struct RecoveryPoint {
  bool set;        // the run has reached the point End returns to
  bool unwinding;  // End ran: abandon the current step
};
extern RecoveryPoint CatchBuf;
bool Unwinding();

// Dialog results of UIStartDlg.
constexpr int16_t kDlgContinue = 0;
constexpr int16_t kDlgExit = 1;
constexpr int16_t kDlgReactivate = 2;
constexpr int16_t kDlgBack = 3;

extern const char* const szCuiDll;   // "mscuistf.dll"
extern const char* const szHelpProc; // "FHelpDlgProc", of the help dialog
constexpr uint16_t kHelpDlg = 900;

int16_t UIStartDlg(const char* library, uint16_t dialog, const char* procedure, uint16_t help_dialog,
                   const char* help_procedure);
void UIPop(uint16_t count);
// The user's side trips: the quit question (dialog 200; Exit ends the run)
// and the unusable-destination notice (dialog 6400).
void AskQuit();
void BadPath();
// result gets room for size bytes; a result that would not fit is cut.
void MakePath(const char* directory, const char* file, char* result, size_t size);
void WriteToLogFile(const char* format, ...);
void Error(const char* format, ...);
bool FValidInfSect(const char* section);

int16_t CreateDir(const char* directory, int16_t mode);
int16_t AddSectionFilesToCopyList(const char* section, const char* source, const char* destination);
int16_t CopyFilesInCopyList();
int16_t ShowProgmanGroup(const char* group, int16_t show_command, int16_t mode);
int16_t CreateProgmanItem(const char* group, const char* title, const char* command, const char* other,
                          int16_t mode);

// The API error box: "%s: %s (%s)" of message, routine and arguments, or
// "%s: %s" when args is null or empty.
void StfApiErr(const char* message, const char* routine, const char* args);
// The "Bad Arg %u" box for argument number, then End.
void BadArgErr(uint16_t number, const char* routine, const char* args);
void End();

int16_t InitFrame(const char* command_line);
int16_t InitInstall();
int16_t InitSetup(const char* command_line);
int16_t ReadInfFile(const char* path);
