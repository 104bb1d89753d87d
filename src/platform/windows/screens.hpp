// The two screens (screen.hpp) and the choice between them.
#pragma once

#include <memory>

#include "platform/windows/screen.hpp"

// Lines on out_fd, commands from in_fd (see stream_screen.cpp).
std::unique_ptr<TScreen> NewStreamScreen(int in_fd, int out_fd);
// The ncurses screen on the controlling terminal (see terminal_screen.cpp).
std::unique_ptr<TScreen> NewTerminalScreen();
// The terminal screen when stdin and stdout are terminals, else the stream.
std::unique_ptr<TScreen> ChooseScreen();
