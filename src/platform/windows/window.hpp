// Windows of the framework: a window has a title, a requested position and
// size, an optional scroller, and a response table that maps messages,
// commands and command-state queries to member functions.
//
// Response tables are searched from the most derived class down: a class that
// has a table overrides Find, searches its own table and, when no entry took
// the event, calls its base class's Find. Events nobody takes get the default
// handling (nothing, for most).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/windows/dc.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/scroller.hpp"

constexpr uint16_t WM_CREATE = 0x0001;
constexpr uint16_t WM_DESTROY = 0x0002;
constexpr uint16_t WM_PAINT = 0x000F;
constexpr uint16_t WM_CLOSE = 0x0010;
constexpr uint16_t WM_COMMAND = 0x0111;
constexpr uint16_t WM_USER = 0x0400;

constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_HSCROLL = 0x00100000;

constexpr int16_t MF_CHECKED = 1;
constexpr int16_t MF_UNCHECKED = 0;

struct TRect {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
  int16_t Height() const { return static_cast<int16_t>(bottom - top); }
};

// The state of one command's menu item, filled by its state query.
class TCommandEnabler {
 public:
  explicit TCommandEnabler(uint16_t id) : Id(id) {}
  void Enable(bool enable) { Enabled = enable; Handled = true; }
  void SetCheck(int16_t state) { Check = state; Handled = true; }

  uint16_t Id;
  bool Enabled = true;
  int16_t Check = MF_UNCHECKED;
  bool Handled = false;
};

enum class TEventKind : uint8_t { Message, Command, CommandEnable };

struct TEvent {
  TEventKind kind;
  uint16_t id;  // message number or command id
  uint16_t wParam = 0;
  uint32_t lParam = 0;
  TCommandEnabler* enabler = nullptr;
};

// One row of a response table of class T.
template <class T>
struct TResponseEntry {
  TEventKind kind;
  uint16_t id;
  void (T::*on_message)(uint16_t wParam, uint32_t lParam);
  void (T::*on_command)();
  void (T::*on_enable)(TCommandEnabler& ce);
};

template <class T>
constexpr TResponseEntry<T> EvMessage(uint16_t id, void (T::*f)(uint16_t, uint32_t)) {
  return {TEventKind::Message, id, f, nullptr, nullptr};
}
template <class T>
constexpr TResponseEntry<T> EvCommand(uint16_t id, void (T::*f)()) {
  return {TEventKind::Command, id, nullptr, f, nullptr};
}
template <class T>
constexpr TResponseEntry<T> EvCommandEnable(uint16_t id, void (T::*f)(TCommandEnabler&)) {
  return {TEventKind::CommandEnable, id, nullptr, nullptr, f};
}

// Runs the entry of table that matches ev; false when none does.
template <class T>
bool SearchResponseTable(T* self, const TResponseEntry<T>* table, size_t count, TEvent& ev) {
  for (size_t i = 0; i < count; ++i) {
    const TResponseEntry<T>& e = table[i];
    if (e.kind != ev.kind || e.id != ev.id) continue;
    switch (e.kind) {
      case TEventKind::Message:
        (self->*e.on_message)(ev.wParam, ev.lParam);
        return true;
      case TEventKind::Command:
        (self->*e.on_command)();
        return true;
      case TEventKind::CommandEnable:
        (self->*e.on_enable)(*ev.enabler);
        return true;
    }
  }
  return false;
}

class TWindow {
 public:
  TWindow(TWindow* parent, const char* title);
  virtual ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  // The response-table lookup; true when a handler took the event.
  virtual bool Find(TEvent& ev);
  // Draws the window; rect is the part to draw in window coordinates.
  virtual void Paint(TDC& dc, bool erase, const TRect& rect);
  // Asked before the window closes; nothing refuses by default.
  virtual bool CanClose();
  // Creation on the screen: the window becomes shown and its WM_CREATE
  // message is delivered at once.
  virtual bool Create();

  // Delivers a message through the response table.
  void HandleMessage(uint16_t message, uint16_t wParam, uint32_t lParam);
  // Runs command id; false when no table took it.
  bool Command(uint16_t id);
  // Runs id's state query into ce; false when no table has one.
  bool CommandEnable(TCommandEnabler& ce);

  // Asks for the window to close with result: after CanClose agrees, the
  // close listener is told, and the application closes it once the event in
  // hand is finished (with no listener the request is only recorded).
  void CloseWindow(int16_t result = 0);
  bool CloseRequested() const { return close_requested_; }

  // Marks the window for redrawing; UpdateWindow redraws it at once.
  void Invalidate(bool erase = true);
  void UpdateWindow();
  // Hands a stored text line to the screen (log windows).
  void NotifyTextAdded(const char* text);

  TRect GetClientRect() const { return client_rect_; }
  // Set by the screen's layout.
  void SetClientRect(const TRect& r) { client_rect_ = r; }

  TWindow* Parent;
  std::string Title;
  struct {
    int16_t X = 0;
    int16_t Y = 0;
    int16_t W = 0;
    int16_t H = 0;
    uint32_t Style = 0;
  } Attr;
  TScroller* Scroller = nullptr;  // owned by the window

 protected:
  bool created_ = false;

 private:
  bool close_requested_ = false;
  TRect client_rect_;
};

// Hands a queued message to its window.
void DispatchMessage(const MSG& msg);

// Who is told of every close a window agrees to (CloseWindow): the
// application object, which sets itself while it lives. Null: nobody.
using TCloseListener = void (*)(TWindow* window, int16_t result);
void SetCloseListener(TCloseListener listener);
