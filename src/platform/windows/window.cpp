// The window base class: message delivery through response tables, close
// requests told to the close listener, and the link to the active screen for
// redrawing.
#include "platform/windows/window.hpp"

#include "platform/windows/screen.hpp"

namespace {
TCloseListener close_listener = nullptr;
}

void SetCloseListener(TCloseListener listener) { close_listener = listener; }

// Wraps messages, commands and state queries in TEvent records and offers them to the virtual
// Find, whose base version takes nothing. Close requests go on to the application and redraw
// requests to the active screen, when there is one. The redraw calls do nothing until Create has
// run.
TWindow::TWindow(TWindow* parent, const char* title) : Parent(parent), Title(title ? title : "") {}

TWindow::~TWindow() {
  // No queued message or socket announcement may reach a window that is gone.
  RemoveWindowEvents(this);
  delete Scroller;
}

bool TWindow::Find(TEvent&) { return false; }

void TWindow::Paint(TDC&, bool, const TRect&) {}

bool TWindow::CanClose() { return true; }

bool TWindow::Create() {
  // Set before WM_CREATE is delivered, so that an Invalidate from its handler already reaches the
  // screen.
  created_ = true;
  HandleMessage(WM_CREATE, 0, 0);
  return true;
}

void TWindow::HandleMessage(uint16_t message, uint16_t wParam, uint32_t lParam) {
  if (message == WM_COMMAND) {
    TCommandEnabler ce(wParam);
    CommandEnable(ce);
    // Enabled starts out true, so a command with no state query still runs; a query that disables
    // it stops it here.
    if (ce.Enabled) Command(wParam);
    return;
  }
  TEvent ev{TEventKind::Message, message, wParam, lParam, nullptr};
  if (Find(ev)) return;
  // Reached only when no table took WM_CLOSE, so a handler for it replaces this default close.
  if (message == WM_CLOSE) CloseWindow(0);
}

bool TWindow::Command(uint16_t id) {
  TEvent ev{TEventKind::Command, id};
  return Find(ev);
}

bool TWindow::CommandEnable(TCommandEnabler& ce) {
  TEvent ev{TEventKind::CommandEnable, ce.Id, 0, 0, &ce};
  return Find(ev);
}

void TWindow::CloseWindow(int16_t result) {
  if (!CanClose()) return;
  close_requested_ = true;
  if (close_listener != nullptr) close_listener(this, result);
}

void TWindow::Invalidate(bool erase) {
  if (!created_) return;
  if (TScreen* s = ActiveScreen()) s->Invalidate(this, erase);
}

void TWindow::UpdateWindow() {
  if (!created_) return;
  if (TScreen* s = ActiveScreen()) s->Update(this);
}

void TWindow::NotifyTextAdded(const char* text) {
  if (!created_) return;
  if (TScreen* s = ActiveScreen()) s->TextAdded(this, text);
}

void DispatchMessage(const MSG& msg) {
  if (msg.hwnd != nullptr) msg.hwnd->HandleMessage(msg.message, msg.wParam, msg.lParam);
}
