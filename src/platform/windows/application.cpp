// The application object's bookkeeping: the one instance, close requests,
// modal dialogs and command posting. The loop itself is in application_run.cpp.
#include "platform/windows/application.hpp"

#include "platform/windows/dialog.hpp"
#include "platform/windows/frame_window.hpp"

namespace {
TApplication* the_application = nullptr;
}

TApplication* ApplicationObject() { return the_application; }

TApplication::TApplication(const char* name) : Name(name ? name : "") { the_application = this; }

TApplication::~TApplication() {
  delete MainWindow;
  MainWindow = nullptr;
  if (the_application == this) the_application = nullptr;
}

void TApplication::WindowClosing(TWindow* w, int16_t result) {
  if (MainWindow == nullptr) return;
  if (w == MainWindow || w == MainWindow->Client) {
    close_pending_ = true;
    exit_status_ = result;
    // A nested loop must give control back for the close to happen.
    for (TDialog* d = modal_; d != nullptr; d = d->OuterModal) d->EndDialog(IDCANCEL);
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

void TApplication::EnterModal(TDialog* d) {
  d->OuterModal = modal_;
  modal_ = d;
}

void TApplication::LeaveModal(TDialog* d) {
  if (modal_ == d) modal_ = d->OuterModal;
  d->OuterModal = nullptr;
}
