// The application object: owns the main (frame) window, picks the screen,
// and runs the event loop until the main window has closed.
//
// Closing is never done inside the handler that asks for it: CloseWindow on
// the main window (or its client) marks the close as pending; the loop ends
// when control is back in it, then the main window is destroyed. A modal
// dialog's nested loop ends as soon as a close is pending, so SIGTERM while
// the About box is open still ends the program.
#pragma once

#include <cstdint>
#include <string>

class TFrameWindow;
class TScreen;
class TWindow;

class TApplication {
 public:
  explicit TApplication(const char* name);
  virtual ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Creates the main window (SetMainWindow); called by Run.
  virtual void InitMainWindow() = 0;
  // Creates the main window on the screen, runs the loop until the main
  // window closes, destroys it. Returns the close result (0 after Exit).
  int16_t Run();

  void SetMainWindow(TFrameWindow* frame) { MainWindow = frame; }
  // The screen to use instead of choosing one (tests). Not owned.
  void SetScreen(TScreen* screen) { forced_screen_ = screen; }

  // A window asks to close (TWindow::CloseWindow).
  void WindowClosing(TWindow* w, int16_t result);
  bool ClosePending() const { return close_pending_; }
  // Closes the main window as its Exit command does (signals).
  void RequestClose();

  // Runs a menu command through the loop: posts WM_COMMAND to the main window.
  bool PostCommand(uint16_t id);

  std::string Name;
  TFrameWindow* MainWindow = nullptr;

 private:
  TScreen* forced_screen_ = nullptr;
  bool close_pending_ = false;
  int16_t exit_status_ = 0;
};

// The one application object of the process, null before it exists.
TApplication* ApplicationObject();
