// TNFSMainWindow: the trace log that fills the main frame, with the server's
// event routing: creation (start-up), service start, the three socket events
// and the menu commands with their check marks. Destroying it shuts the
// server down.
#pragma once

#include <cstdint>

#include "shell/tty_win.hpp"

class TNFSMainWindow : public TTTyWin {
 public:
  explicit TNFSMainWindow(TWindow* parent);
  // Detaches from the socket library (closing the service sockets), then
  // releases the inode tree.
  ~TNFSMainWindow() override;

  bool Find(TEvent& ev) override;

  void EvCreate(uint16_t wParam, uint32_t lParam);
  void StartFailed();
  void EvStartServices(uint16_t wParam, uint32_t lParam);
  void EvSocket(uint16_t socket, uint32_t event_word);
  void EvTimer(uint16_t id, uint32_t);

  void CmExit();
  void CmAbout();
  void CmShowClients();
  void CmShowExports();
  void CmShowTree();
  // The switch commands and their state queries, one instance per id.
  template <uint16_t Id>
  void CmSwitch();
  template <uint16_t Id>
  void CeSwitch(TCommandEnabler& ce);
};
