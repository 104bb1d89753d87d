// The active screen and the system font's metrics shared by both screens.
#include "platform/windows/screen.hpp"

#include "platform/windows/dc.hpp"

namespace {
TScreen* active_screen = nullptr;
}

TScreen* ActiveScreen() { return active_screen; }
void SetActiveScreen(TScreen* screen) { active_screen = screen; }

TEXTMETRIC SystemFontMetrics() { return TEXTMETRIC{16, 0, 8}; }
