// The application object's bookkeeping: the one instance, close requests
// and command posting. The loop itself is in application_run.cpp.
#include "platform/windows/application.hpp"

#include "platform/windows/frame_window.hpp"

namespace {
TApplication* the_application = nullptr;

void tell_application(TWindow* w, int16_t result) {
  if (the_application != nullptr) the_application->WindowClosing(w, result);
}
}  // namespace

TApplication* ApplicationObject() { return the_application; }

TApplication::TApplication(const char* name) : Name(name ? name : "") {
  the_application = this;
  SetCloseListener(tell_application);
}

TApplication::~TApplication() {
  delete MainWindow;
  MainWindow = nullptr;
  if (the_application == this) {
    the_application = nullptr;
    SetCloseListener(nullptr);
  }
}

void TApplication::WindowClosing(TWindow* w, int16_t result) {
  if (MainWindow == nullptr) return;
  if (w == MainWindow || w == MainWindow->Client) {
    // Every modal dialog's nested loop sees it and gives control back.
    close_pending_ = true;
    exit_status_ = result;
  }
}

void TApplication::RequestClose() {
  if (MainWindow == nullptr) return;
  if (MainWindow->Client != nullptr)
    MainWindow->Client->CloseWindow(0);
  else
    MainWindow->CloseWindow(0);
}

bool TApplication::PostCommand(uint16_t id) {
  if (MainWindow == nullptr) return false;
  return PostMessage(MainWindow, WM_COMMAND, id, 0);
}
