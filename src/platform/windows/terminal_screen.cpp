// The terminal screen (ncurses), used when stdin and stdout are terminals.
//
// Layout: row 0 the frame's title, row 1 the menu bar (terminal_menu_bar.hpp;
// access letters underlined, Help at the right end), the rows below the
// client window (the log) with a scroll bar in the last column. PgUp/PgDn,
// the arrows, Home and End scroll the log (Left/Right across long lines). A
// modal dialog (terminal_dialog.hpp) is drawn as a box over everything and
// takes all keys until Esc closes it. Cells and the device context are in
// terminal_cells.hpp. This file opens and closes the terminal, reads its keys
// and resizes, and draws the whole.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <ncurses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/windows/application.hpp"
#include "platform/windows/dialog.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/frame_window.hpp"
#include "platform/windows/screens.hpp"
#include "platform/windows/terminal_cells.hpp"
#include "platform/windows/terminal_dialog.hpp"
#include "platform/windows/terminal_menu_bar.hpp"
#include "platform/windows/visible_text.hpp"

namespace {

using namespace terminal;

// A terminal resize is a signal; its handler only wakes the loop through a
// pipe, and the new size is taken on the loop's thread.
int resize_pipe[2] = {-1, -1};

// Runs in signal context, so it calls nothing but write, which is async-signal-safe. errno is
// restored because the signal may land between a failed call and the interrupted code's look at
// errno. The pipe does not block: when it is full the byte is dropped, and the bytes already in it
// wake the loop all the same.
extern "C" void on_resize_signal(int) {
  int saved = errno;
  char b = 1;
  ssize_t ignored = write(resize_pipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}

class TerminalScreen : public TScreen {
 public:
  ~TerminalScreen() override { Close(); }

  bool Open(TApplication& app) override {
    // The locale has to be set before ncurses starts, since ncurses takes the character encoding
    // from it; nl_langinfo below depends on it too.
    setlocale(LC_ALL, "");
    // newterm reports failure by returning null, where initscr would end the process. On failure
    // open_ is still false, so the later Close does nothing.
    term_ = newterm(nullptr, stdout, stdin);
    if (term_ == nullptr) return false;
    set_term(term_);
    app_ = &app;
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // ncurses holds back an Esc for this many milliseconds to see whether it begins a key
    // sequence; a short wait keeps a lone Esc responsive.
    set_escdelay(25);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // getch must return ERR when no key is waiting: that ends the loop in read_keys, and a
    // blocking getch would stop the only event loop.
    nodelay(stdscr, TRUE);
    curs_set(0);
    RegisterInputHandler(STDIN_FILENO, &TerminalScreen::on_input, this);
    // The pipe must exist before the signal handler that writes to it is installed. If it cannot
    // be made, the screen still opens, without notice of resizes.
    if (pipe2(resize_pipe, O_NONBLOCK | O_CLOEXEC) == 0) {
      struct sigaction sa {};
      sa.sa_handler = on_resize_signal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGWINCH, &sa, &old_winch_);
      RegisterInputHandler(resize_pipe[0], &TerminalScreen::on_resize, this);
    }
    open_ = true;
    return true;
  }

  void Close() override {
    // Makes Close repeatable: the destructor calls it again after an explicit Close.
    if (!open_) return;
    UnregisterInputHandler(STDIN_FILENO);
    if (resize_pipe[0] >= 0) {
      // The former signal action comes back before the pipe is closed, so that no late signal
      // writes to a closed or reused descriptor.
      sigaction(SIGWINCH, &old_winch_, nullptr);
      UnregisterInputHandler(resize_pipe[0]);
      close(resize_pipe[0]);
      close(resize_pipe[1]);
      resize_pipe[0] = resize_pipe[1] = -1;
    }
    endwin();
    delscreen(term_);
    term_ = nullptr;
    open_ = false;
    app_ = nullptr;
  }

  // Only marks the screen; the drawing waits for Update or the end of read_keys, so several
  // changes in a row cost one redraw. The window is ignored because draw always repaints
  // everything.
  void Invalidate(TWindow*, bool) override { dirty_ = true; }
  void Update(TWindow*) override {
    if (dirty_) draw();
  }
  void TextAdded(TWindow*, const char*) override {}

  void ShowDialog(TDialog* d) override {
    // The dialog is borrowed, not owned. While the pointer is set, key sends it all input, and
    // HideDialog has to clear it before the dialog goes away.
    dialog_ = d;
    draw();
  }
  void HideDialog(TDialog*) override {
    dialog_ = nullptr;
    draw();
  }

 private:
  static void on_input(void* self) { static_cast<TerminalScreen*>(self)->read_keys(); }
  static void on_resize(void* self) { static_cast<TerminalScreen*>(self)->resize(); }

  void resize() {
    char buf[16];
    // Empties the pipe until the non-blocking read finds nothing, so a burst of signals leads to
    // one redraw and the loop is not woken again for old bytes.
    while (read(resize_pipe[0], buf, sizeof buf) > 0) {
    }
    winsize ws{};
    // A size of zero means the terminal does not know its size, and the old one is kept.
    // resizeterm updates LINES and COLS, which all the layout below is computed from.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resizeterm(ws.ws_row, ws.ws_col);
    draw();
  }

  TFrameWindow* frame() const { return app_ != nullptr ? app_->MainWindow : nullptr; }
  const TMenuDef* menu() const { return frame() != nullptr ? frame()->Menu : nullptr; }

  void read_keys() {
    if (!open_) return;
    for (int count = 0;; ++count) {
      int ch = getch();
      if (ch == ERR) {
        // Woken with nothing to read: the terminal has gone. Stop reading
        // it (the server keeps serving) rather than wake again at once.
        if (count == 0) {
          pollfd p{STDIN_FILENO, POLLIN, 0};
          if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            UnregisterInputHandler(STDIN_FILENO);
        }
        break;
      }
      bool alt = false;
      // Terminals send Alt+letter as Esc followed by the letter. If another key is already
      // waiting, the pair is taken as one Alt key; if getch gives ERR, it was Esc alone.
      if (ch == kEsc) {
        int next = getch();
        if (next != ERR) {
          ch = next;
          alt = true;
        }
      }
      key(ch, alt);
      // Checked after every key in case handling it closed the screen: getch must not run once
      // delscreen has freed it.
      if (!open_) return;
    }
    if (dirty_) draw();
  }

  void key(int ch, bool alt) {
    dirty_ = true;
    if (ch == KEY_RESIZE) return;
    if (dialog_ != nullptr) {
      if (ch == kEsc && !alt) dialog_->EndDialog(IDCANCEL);
      return;
    }
    const TMenuDef* m = menu();
    if (m != nullptr && menus_.IsOpen()) {
      uint16_t chosen = 0;
      if (menus_.KeyInPopup(*m, ch, alt, &chosen)) app_->PostCommand(chosen);
      return;
    }
    if (!menus_.KeyOnBar(m, ch, alt)) scroll_key(ch);
  }

  // The log's keys.
  void scroll_key(int ch) {
    TWindow* client = frame() != nullptr ? frame()->Client : nullptr;
    if (client == nullptr || client->Scroller == nullptr) return;
    int page = std::max(1, LINES - 3);
    TScroller* s = client->Scroller;
    switch (ch) {
      case KEY_PPAGE: s->ScrollBy(0, -page); break;
      case KEY_NPAGE: s->ScrollBy(0, page); break;
      case KEY_UP: s->ScrollBy(0, -1); break;
      case KEY_DOWN: s->ScrollBy(0, 1); break;
      case KEY_LEFT: s->ScrollBy(-1, 0); break;
      case KEY_RIGHT: s->ScrollBy(1, 0); break;
      case KEY_HOME: s->ScrollTo(0, 0); break;
      case KEY_END: s->ScrollTo(0, s->YRange); break;
      default: break;
    }
  }

  void draw() {
    if (!open_) return;
    dirty_ = false;
    erase();
    TFrameWindow* f = frame();
    if (f != nullptr) {
      // Title.
      put(0, 0, std::string(static_cast<size_t>(COLS), ' '), A_REVERSE);
      std::string title = VisibleText(f->Title.c_str());
      put(0, std::max(0, (COLS - static_cast<int>(title.size())) / 2), title, A_REVERSE | A_BOLD);
      const TMenuDef* m = menu();
      if (m != nullptr) menus_.DrawBar(*m);
      draw_client(f->Client);
      if (m != nullptr) menus_.DrawPopup(*m, f, utf8_);
    }
    if (dialog_ != nullptr) draw_dialog(dialog_);
    refresh();
  }

  void draw_client(TWindow* client) {
    if (client == nullptr) return;
    int rows = LINES - 2;
    if (rows <= 0) return;
    bool bar = (client->Attr.Style & WS_VSCROLL) != 0 && client->Scroller != nullptr;
    int cols = bar ? COLS - 1 : COLS;
    // Set on every draw, so the client learns of a new terminal size before it paints. 79 columns
    // by 22 rows become 632 by 352 pixels.
    client->SetClientRect(TRect{0, 0, static_cast<int16_t>(cols * kCellW), static_cast<int16_t>(rows * kCellH)});
    TScroller* s = client->Scroller;
    // Positions are in scroll units and the drawing context works in pixels: YPos 10 with a unit
    // of 16 gives 160, so the text at y 160 appears in the first row.
    int32_t xo = s != nullptr ? s->XPos * s->XUnit : 0;
    int32_t yo = s != nullptr ? s->YPos * s->YUnit : 0;
    CursesDC dc(2, 0, rows, cols, xo, yo);
    client->Paint(dc, true, client->GetClientRect());
    // Two arrows and at least one track cell need three rows.
    if (bar && rows >= 3) {
      int col = COLS - 1;
      mvaddch(2, col, ACS_UARROW);
      mvaddch(LINES - 1, col, ACS_DARROW);
      int track = rows - 2;
      for (int r = 0; r < track; ++r) mvaddch(3 + r, col, ACS_CKBOARD);
      // Scales the position to the track's cells 0 to track - 1. With 22 rows the track has 20
      // cells, and position 50 of 100 gives 19 * 50 / 100 = 9. A range of 0 would divide by zero,
      // so the thumb then stays at the top.
      int thumb = s->YRange > 0 ? static_cast<int>((track - 1) * s->YPos / s->YRange) : 0;
      mvaddch(3 + thumb, col, ' ' | A_REVERSE);
    }
  }

  struct sigaction old_winch_ {};
  SCREEN* term_ = nullptr;
  TApplication* app_ = nullptr;
  TDialog* dialog_ = nullptr;
  bool open_ = false;
  bool dirty_ = true;
  bool utf8_ = false;
  TerminalMenuBar menus_;
};

}  // namespace

std::unique_ptr<TScreen> NewTerminalScreen() { return std::make_unique<TerminalScreen>(); }
