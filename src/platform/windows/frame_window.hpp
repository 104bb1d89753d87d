// The frame window: the application's main window, holding a client window,
// a menu and an icon name. Commands and their state queries go to the client
// first, then to the frame's own table.
#pragma once

#include <string>

#include "platform/windows/menu.hpp"
#include "platform/windows/window.hpp"

class TFrameWindow : public TWindow {
 public:
  // The frame owns client and destroys it with itself.
  TFrameWindow(TWindow* parent, const char* title, TWindow* client);
  ~TFrameWindow() override;

  bool Find(TEvent& ev) override;
  bool Create() override;

  void AssignMenu(const TMenuDef* menu) { Menu = menu; }
  void SetIcon(const char* name) { IconName = name ? name : ""; }

  TWindow* Client;
  const TMenuDef* Menu = nullptr;
  std::string IconName;
};
