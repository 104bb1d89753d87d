// TNFSApp: the server's application object, named "TcpIp". Its main window
// is a frame titled "Velmor NFS-Server " around the TNFSMainWindow, with the
// menu "NFSMAIN" and the icon "NFS_ICON".
#pragma once

#include "platform/windows/application.hpp"

class TNFSApp : public TApplication {
 public:
  TNFSApp();
  void InitMainWindow() override;
};
