// Frame window: creation of the client with the frame, command routing to it.
#include "platform/windows/frame_window.hpp"

TFrameWindow::TFrameWindow(TWindow* parent, const char* title, TWindow* client)
    : TWindow(parent, title), Client(client) {
  if (Client != nullptr) Client->Parent = this;
}

TFrameWindow::~TFrameWindow() {
  delete Client;
  Client = nullptr;
}

bool TFrameWindow::Find(TEvent& ev) {
  if (ev.kind != TEventKind::Message && Client != nullptr && Client->Find(ev)) return true;
  return TWindow::Find(ev);
}

bool TFrameWindow::Create() {
  created_ = true;
  HandleMessage(WM_CREATE, 0, 0);
  if (Client != nullptr) Client->Create();
  return true;
}
