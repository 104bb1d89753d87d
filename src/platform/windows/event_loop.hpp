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
// Sets the number of messages the queue holds (8 until it is called, as on
// the desktop it stands in for; 50 in the server). False when the size is
// not positive.
bool SetMessageQueue(int size);

// Socket readiness: when descriptor fd is readable, post (hwnd, message,
// wParam, lParam) once. Registering an fd again replaces its entry.
//
// waiting, when given, tells whether fd has something to receive without
// waiting. Right after a receive re-armed the socket the loop asks it
// instead of polling, so that a socket under load costs no poll() per
// datagram; every few such passes, and whenever it says no, the loop polls
// as usual, so other sockets and inputs are still served.
void RegisterSocketEvent(int fd, HWND hwnd, uint16_t message, uint16_t wParam, uint32_t lParam,
                         bool (*waiting)(int fd) = nullptr);
// Lets fd be announced again when it is (still) readable.
void RearmSocketEvent(int fd);
void UnregisterSocketEvent(int fd);

// Timers: every elapse_ms (1 or more) after SetTimer, post (hwnd, WM_TIMER,
// id, 0), with at most one of a timer's messages in the queue at a time, as
// on the desktop. Setting (hwnd, id) again restarts it; KillTimer stops it
// (false when no such timer runs) and drops its queued message. Timers
// measure GetTickCount.
constexpr uint16_t WM_TIMER = 0x0113;
bool SetTimer(HWND hwnd, uint16_t id, uint32_t elapse_ms);
bool KillTimer(HWND hwnd, uint16_t id);

// 32-bit millisecond monotonic clock. Tests may install their own source;
// null restores the real clock.
uint32_t GetTickCount();
void SetTickSource(uint32_t (*source)());

// Input sources other than sockets (the terminal, stdin, the signal pipe):
// on_ready(context) runs from the loop whenever fd is readable or closed.
// Registering an fd again replaces its entry. A handler should only read its
// input and post messages: work that may run a nested loop (a modal dialog)
// belongs in a message handler.
void RegisterInputHandler(int fd, void (*on_ready)(void* context), void* context);
void UnregisterInputHandler(int fd);

// One pass of the loop: waits up to timeout_ms (-1: without limit) when no
// message is queued, posts the messages of readable sockets, runs the
// handlers of ready inputs, then takes the oldest message into msg. True when
// a message was taken; false when the pass ended with the queue empty.
bool PumpMessage(MSG* msg, int timeout_ms);
// Number of messages waiting.
int MessageCount();
// Drops every queued message and socket announcement for hwnd (a window
// being destroyed).
void RemoveWindowEvents(HWND hwnd);
// Empties the queue and forgets every watched descriptor (tests).
void ResetEventLoop();
