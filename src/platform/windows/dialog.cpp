// Modal dialog execution: the nested loop.
#include "platform/windows/dialog.hpp"

#include <cstring>

#include "platform/windows/application.hpp"
#include "platform/windows/screen.hpp"

// Names compare exactly, case included; the first match wins and an unknown name gives null.
const TDialogDef* LoadDialog(const TDialogTable& table, const char* name) {
  for (size_t i = 0; i < table.count; ++i)
    if (std::strcmp(table.dialogs[i]->name, name) == 0) return table.dialogs[i];
  return nullptr;
}

TDialog::TDialog(TWindow* parent, const TDialogDef& def) : TWindow(parent, def.caption), Def(def) {}

int16_t TDialog::Execute() {
  TApplication* app = ApplicationObject();
  if (app != nullptr && app->ClosePending()) return IDCANCEL;
  ended_ = false;
  created_ = true;
  if (TScreen* s = ActiveScreen()) s->ShowDialog(this);
  // A close of the program ends every nested loop, innermost first.
  while (!ended_ && !(app != nullptr && app->ClosePending())) {
    MSG msg;
    if (PumpMessage(&msg, -1)) DispatchMessage(msg);
  }
  if (TScreen* s = ActiveScreen()) s->HideDialog(this);
  created_ = false;
  return result_;
}

// The first result stands: after EndDialog(IDOK), the IDCANCEL that WindowClosing sends to open
// dialogs changes nothing.
void TDialog::EndDialog(int16_t result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
}
