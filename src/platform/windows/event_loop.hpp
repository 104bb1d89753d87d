// The one event loop of the process: a bounded queue of posted messages, a
// poll() over the watched sockets and the terminal, and timers, on one thread.
//
// Messages are handled one at a time, in the order queued, each to its end
// before the next is taken. A watched socket that becomes readable queues its
// message once; it is announced again only after RearmSocketEvent (the socket
// layer calls it after each receive), so every waiting datagram leads to one
// message. A socket whose owner decides what each readiness means (a stream
// socket) has a handler instead, which the loop runs with what poll reported.
// Nothing here knows what the messages mean.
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
// Ends fd's announcements (either kind of registration). Those already
// queued stay queued.
void UnregisterSocketEvent(int fd);
// Drops fd's announcements still queued (a socket being closed, so that
// none reaches a later socket on the same descriptor).
void DropSocketMessages(int fd);

// Sockets with a handler: fd is polled for the readiness in its mask, and
// on_ready(context, ready) runs from the loop with the part of the mask poll
// reported; an error or a hang-up reports the whole mask, so that the
// handler's own call on the socket meets it. The handler announces through
// PostSocketMessage and sets the next mask with SetSocketMask; a mask of 0
// is not polled at all, so a socket whose readiness nobody takes cannot
// keep waking the loop. An announcement the full queue refused is not lost
// as long as the handler leaves its bit in the mask: it is tried again on the
// next pass. Registering an fd again replaces its entry.
constexpr uint8_t SOCKET_READABLE = 0x01;
constexpr uint8_t SOCKET_WRITABLE = 0x02;
void RegisterSocketHandler(int fd, HWND hwnd, uint16_t message, uint16_t wParam, uint8_t mask,
                           void (*on_ready)(void* context, uint8_t ready), void* context);
void SetSocketMask(int fd, uint8_t mask);
// Queues fd's registered (hwnd, message, wParam) with lParam. False when the
// queue is full or fd is not registered.
bool PostSocketMessage(int fd, uint32_t lParam);

// Timers: every elapse_ms (1 or more; 0 counts as 1) after SetTimer, post
// (hwnd, WM_TIMER, id, 0), with at most one of a timer's messages in the
// queue at a time, as on the desktop. Setting (hwnd, id) again restarts it;
// KillTimer stops it (false when no such timer runs) and drops its queued
// message. Timers measure GetTickCount and are looked at on every pass that
// polls (under load, at least one pass in nine), before and
// after its wait: with the real clock a pass waits no longer than the next
// timer is due; an injected clock does not move while the loop waits, so it
// never sets how long a pass waits, and a timer it makes due is posted by
// the next pass.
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

// Work done between messages: step runs once on each pass that waited a
// moment (a millisecond) and found nothing to do, until it returns false
// (nothing more to do); while it has work, a pass waits no longer than that
// moment. A stream of calls that never leaves the loop idle that long keeps
// it from running. Posting the same step again while it runs changes
// nothing; one step at a time (a new one takes the place of the old).
void PostIdleWork(bool (*step)());

// One pass of the loop: waits up to timeout_ms (-1: without limit) when no
// message is queued, posts the messages of ready sockets and due timers,
// runs the handlers of ready inputs, then takes the oldest message into msg.
// True when a message was taken; false when the pass ended with the queue
// empty (and ran the idle work's step, when it was due).
bool PumpMessage(MSG* msg, int timeout_ms);
// Number of messages waiting.
int MessageCount();
// Drops every queued message, socket announcement and timer of hwnd (a
// window being destroyed).
void RemoveWindowEvents(HWND hwnd);
// Empties the queue and forgets every watched descriptor and timer (tests).
void ResetEventLoop();
