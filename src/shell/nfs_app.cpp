// Main-window creation of the server's application.
#include "shell/nfs_app.hpp"

#include "platform/windows/frame_window.hpp"
#include "shell/main_window.hpp"
#include "shell/menu_commands.hpp"

TNFSApp::TNFSApp() : TApplication("TcpIp") {}

void TNFSApp::InitMainWindow() {
  // The About box's panels and picture are drawn by the screens themselves:
  // there is no control library to enable.
  auto* client = new TNFSMainWindow(nullptr);
  auto* frame = new TFrameWindow(nullptr, "Velmor NFS-Server ", client);
  SetMainWindow(frame);
  frame->AssignMenu(LoadMenu(halvex_menus, "NFSMAIN"));
  frame->SetIcon("NFS_ICON");
}
