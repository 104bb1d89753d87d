// Drawing a modal dialog on the terminal screen. Internal to the terminal
// screen.
#pragma once

#include "platform/windows/dialog.hpp"

namespace terminal {

// Draws d's box centred on the screen, over what is there.
void draw_dialog(const TDialog* d);

}  // namespace terminal
