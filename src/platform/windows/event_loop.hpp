// The one event loop of the process: a bounded queue of posted messages and a
// poll() over the watched sockets and the terminal, on one thread.
//
// Messages are handled one at a time, in the order queued, each to its end
// before the next is taken. A watched socket that becomes readable queues its
// message once; it is announced again only after RearmSocketEvent (the socket
// layer calls it after each receive), so every waiting datagram leads to one
// message. Nothing here knows what the messages mean.
#pragma once

#include <cstdint>

class TWindow;
using HWND = TWindow*;

struct MSG {
  HWND hwnd;
  uint16_t message;
  uint16_t wParam;
  uint32_t lParam;
};

// Queues a message for hwnd. False when the queue is full.
bool PostMessage(HWND hwnd, uint16_t message, uint16_t wParam, uint32_t lParam);
// Sets the number of messages the queue holds (50 in the server). False when
// the size is not positive.
bool SetMessageQueue(int size);

// Socket readiness: when descriptor fd is readable, post (hwnd, message,
// wParam, lParam) once. Registering an fd again replaces its entry.
void RegisterSocketEvent(int fd, HWND hwnd, uint16_t message, uint16_t wParam, uint32_t lParam);
// Lets fd be announced again when it is (still) readable.
void RearmSocketEvent(int fd);
void UnregisterSocketEvent(int fd);

// 32-bit millisecond monotonic clock. Tests may install their own source;
// null restores the real clock.
uint32_t GetTickCount();
void SetTickSource(uint32_t (*source)());
