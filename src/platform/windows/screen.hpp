// The screen interface: what shows the application's windows to the user and
// turns the user's input into commands. Two screens implement it, the
// terminal screen (ncurses) and the stream screen (lines on stdout, commands
// from stdin); with no active screen, windows work headless (tests).
#pragma once

#include <cstdint>

class TApplication;
class TDialog;
class TWindow;

class TScreen {
 public:
  virtual ~TScreen() = default;
  // Starts showing app's main window; registers the screen's input with the
  // event loop. False when the screen cannot be used.
  virtual bool Open(TApplication& app) = 0;
  virtual void Close() = 0;
  // w (or part of it) must be redrawn; Update draws what is pending now.
  virtual void Invalidate(TWindow* w, bool erase) = 0;
  virtual void Update(TWindow* w) = 0;
  // A log window stored a line of text (the stream screen writes it out).
  virtual void TextAdded(TWindow* w, const char* text) = 0;
  // A modal dialog starts or ends. A screen that cannot wait for the user may
  // end the dialog at once from ShowDialog.
  virtual void ShowDialog(TDialog* d) = 0;
  virtual void HideDialog(TDialog* d) = 0;
  // Whether a user watches it and can close what is shown (a terminal); a
  // screen that only writes a log (a service manager, a pipe) cannot.
  virtual bool WaitsForUser() const { return true; }
};

TScreen* ActiveScreen();
void SetActiveScreen(TScreen* screen);
