// The terminal screen (ncurses), used when stdin and stdout are terminals.
//
// Layout: row 0 the frame's title, row 1 the menu bar (access letters
// underlined, Help at the right end), the rows below the client window (the
// log) with a scroll bar in the last column. F10 or Alt+letter opens a menu;
// arrows move, Enter chooses, Esc closes. Check marks come from the
// command-state queries each time a menu is drawn. PgUp/PgDn, the arrows, Home
// and End scroll the log (Left/Right across long lines). A modal dialog is
// drawn as a box over everything and takes all keys until Esc closes it.
//
// Coordinates: the window layer works in pixels of 8 by 16 per character
// cell, so a log line (one system-font line) is one text row.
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
#include "platform/windows/visible_text.hpp"

namespace {

// The cell size must agree with SystemFontMetrics (height 16, width 8), or text laid out in pixels
// would miss the character grid.
constexpr int kCellW = 8;
constexpr int kCellH = 16;
constexpr int kEsc = 27;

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

// Writes s at (row, col), clipped to the screen and to max_cols.
void put(int row, int col, const std::string& s, attr_t attr = A_NORMAL, int max_cols = -1) {
  if (row < 0 || row >= LINES || col >= COLS) return;
  std::string t = s;
  // Text starting left of the screen loses its hidden part: "abcd" at column -2 shows "cd" at
  // column 0. max_cols then counts from the first column drawn, not from the requested one.
  if (col < 0) {
    if (static_cast<int>(t.size()) <= -col) return;
    t = t.substr(static_cast<size_t>(-col));
    col = 0;
  }
  int room = COLS - col;
  if (max_cols >= 0) room = std::min(room, max_cols);
  if (room <= 0) return;
  if (static_cast<int>(t.size()) > room) t.resize(static_cast<size_t>(room));
  attron(attr);
  mvaddnstr(row, col, t.c_str(), static_cast<int>(t.size()));
  attroff(attr);
}

// A label with its access letter underlined.
void put_label(int row, int col, const char* label, attr_t attr) {
  std::string text = MenuLabelText(label);
  int access = MenuAccessIndex(label);
  put(row, col, text, attr);
  // Draws the one letter a second time over the finished label, so this must follow the put of the
  // whole text.
  if (access >= 0) put(row, col + access, text.substr(static_cast<size_t>(access), 1), attr | A_UNDERLINE);
}

// Each cell is checked against the screen on its own, so a box that is partly outside still shows
// the part that fits. A box under two cells either way has no room for distinct corners and is not
// drawn.
void frame_box(int top, int left, int h, int w) {
  if (h < 2 || w < 2) return;
  for (int c = left + 1; c < left + w - 1; ++c) {
    if (top >= 0 && top < LINES && c >= 0 && c < COLS) mvaddch(top, c, ACS_HLINE);
    if (top + h - 1 < LINES && c >= 0 && c < COLS) mvaddch(top + h - 1, c, ACS_HLINE);
  }
  for (int r = top + 1; r < top + h - 1; ++r) {
    if (r < 0 || r >= LINES) continue;
    if (left >= 0 && left < COLS) mvaddch(r, left, ACS_VLINE);
    if (left + w - 1 < COLS) mvaddch(r, left + w - 1, ACS_VLINE);
  }
  auto corner = [](int r, int c, chtype ch) {
    if (r >= 0 && r < LINES && c >= 0 && c < COLS) mvaddch(r, c, ch);
  };
  corner(top, left, ACS_ULCORNER);
  corner(top, left + w - 1, ACS_URCORNER);
  corner(top + h - 1, left, ACS_LLCORNER);
  corner(top + h - 1, left + w - 1, ACS_LRCORNER);
}

void clear_area(int top, int left, int h, int w) {
  std::string blank(static_cast<size_t>(std::max(w, 0)), ' ');
  for (int r = top; r < top + h; ++r) put(r, left, blank);
}

// Draws a window's text into a rectangle of the screen, shifted by the
// window's scroller.
class CursesDC : public TDC {
 public:
  CursesDC(int top, int left, int rows, int cols, int32_t x_off, int32_t y_off)
      : top_(top), left_(left), rows_(rows), cols_(cols), x_off_(x_off), y_off_(y_off) {}
  // The mode is only stored, so that a caller can put the old one back; TextOut draws the same in
  // either mode.
  int16_t SetBkMode(int16_t mode) override {
    int16_t old = mode_;
    mode_ = mode;
    return old;
  }
  void GetTextMetrics(TEXTMETRIC& tm) override { tm = TEXTMETRIC{kCellH, 0, kCellW}; }
  void TextOut(int16_t x, int16_t y, const char* text) override {
    int32_t dy = y - y_off_;
    // Must be tested before dividing: -5 / 16 is 0 in C++, so a line scrolled just above the top
    // would otherwise land on the first row.
    if (dy < 0) return;
    int row = static_cast<int>(dy / kCellH);
    if (row >= rows_) return;
    int32_t dx = x - x_off_;
    // Left of the view the column is rounded away from zero, so a character cut by the edge is
    // dropped whole: dx -1 and -8 both give -1, dx -9 gives -2. Plain division would give 0 for dx
    // -1 and shift the text.
    int col = dx >= 0 ? static_cast<int>(dx / kCellW) : -static_cast<int>((-dx + kCellW - 1) / kCellW);
    std::string s = VisibleText(text);
    if (col < 0) {
      if (static_cast<int>(s.size()) <= -col) return;
      s = s.substr(static_cast<size_t>(-col));
      col = 0;
    }
    if (col >= cols_) return;
    put(top_ + row, left_ + col, s, A_NORMAL, cols_ - col);
  }

 private:
  int top_, left_, rows_, cols_;
  int32_t x_off_, y_off_;
  int16_t mode_ = OPAQUE;
};

// Holds the ncurses screen from Open to Close and the state of the user's dialogue with it: the
// open popup, its selected item and the modal dialog. Input handlers change that state and draw
// rebuilds the whole picture from it, so no key handler paints by itself.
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

  // The popup whose access letter is c, or -1.
  int popup_by_letter(int c) const {
    const TMenuDef* m = menu();
    // The bounds keep out ncurses key codes, which start above 255 and are no valid argument for
    // tolower. They also keep out 0, which would match a label without an access letter.
    if (m == nullptr || c <= 0 || c > 255) return -1;
    for (size_t i = 0; i < m->count; ++i)
      if (MenuAccessLetter(m->popups[i].label) == std::tolower(c)) return static_cast<int>(i);
    return -1;
  }

  // Closes the menu, then posts the command instead of running it, so it is handled later as a
  // message and not inside the input handler. Needs app_ set, which holds wherever a menu was
  // found.
  void choose(uint16_t id) {
    popup_ = -1;
    dirty_ = true;
    app_->PostCommand(id);
  }

  // The order of the tests decides who gets a key: an open dialog first, then an open popup, then
  // the keys that open a menu, and only then the log's scroller. Each of the first two returns
  // even for keys it does not use, so nothing leaks through to the log.
  void key(int ch, bool alt) {
    dirty_ = true;
    if (ch == KEY_RESIZE) return;
    if (dialog_ != nullptr) {
      if (ch == kEsc && !alt) dialog_->EndDialog(IDCANCEL);
      return;
    }
    const TMenuDef* m = menu();
    if (popup_ >= 0 && m != nullptr) {
      const TPopupDef& pop = m->popups[popup_];
      int n = static_cast<int>(m->count);
      if ((ch == kEsc && !alt) || ch == KEY_F(10)) {
        popup_ = -1;
      } else if (ch == KEY_LEFT) {
        // Adding n - 1 steps back without going negative: with three popups, 0 becomes (0 + 3 - 1)
        // % 3 = 2. The item returns to 0 because the next popup may be shorter.
        popup_ = (popup_ + n - 1) % n;
        item_ = 0;
      } else if (ch == KEY_RIGHT) {
        popup_ = (popup_ + 1) % n;
        item_ = 0;
      } else if (ch == KEY_UP && pop.count > 0) {
        item_ = (item_ + static_cast<int>(pop.count) - 1) % static_cast<int>(pop.count);
      } else if (ch == KEY_DOWN && pop.count > 0) {
        item_ = (item_ + 1) % static_cast<int>(pop.count);
      } else if (ch == '\n' || ch == '\r' || ch == KEY_ENTER) {
        // The test matters for an empty popup, where item_ is 0 but there is no item to choose.
        if (item_ < static_cast<int>(pop.count)) choose(pop.items[item_].command);
      } else if (alt) {
        int p = popup_by_letter(ch);
        if (p >= 0) {
          popup_ = p;
          item_ = 0;
        }
      } else if (ch > 0 && ch < 256) {
        for (size_t i = 0; i < pop.count; ++i) {
          if (MenuAccessLetter(pop.items[i].label) == std::tolower(ch)) {
            choose(pop.items[i].command);
            break;
          }
        }
      }
      return;
    }
    if (ch == KEY_F(10)) {
      if (m != nullptr && m->count > 0) {
        popup_ = 0;
        item_ = 0;
      }
      return;
    }
    if (alt) {
      int p = popup_by_letter(ch);
      if (p >= 0) {
        popup_ = p;
        item_ = 0;
      }
      return;
    }
    TWindow* client = frame() != nullptr ? frame()->Client : nullptr;
    if (client == nullptr || client->Scroller == nullptr) return;
    // One line less than the LINES - 2 rows of the log, so a line of the old page stays in view:
    // 24 lines show 22 rows and move by 21. At least 1, so paging works on a tiny terminal.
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
      // No limits are checked in these cases, since the scroller clamps every request itself.
      case KEY_END: s->ScrollTo(0, s->YRange); break;
      default: break;
    }
  }

  // Column of each popup's label on the menu bar.
  int popup_column(size_t i) const {
    const TMenuDef* m = menu();
    int x = 1;
    for (size_t k = 0; k < m->count; ++k) {
      int w = static_cast<int>(MenuLabelText(m->popups[k].label).size());
      int at = m->popups[k].right_aligned ? COLS - w - 2 : x;
      if (k == i) return at;
      if (!m->popups[k].right_aligned) x += w + 2;
    }
    return x;
  }

  void draw() {
    if (!open_) return;
    // Cleared before painting, so that an Invalidate made while the client paints stays pending
    // for the next draw.
    dirty_ = false;
    // Clears only ncurses' buffer; refresh at the end sends the terminal just the cells that
    // differ. What is drawn later covers what came before: client, then popup, then dialog.
    erase();
    TFrameWindow* f = frame();
    if (f != nullptr) {
      // Title.
      put(0, 0, std::string(static_cast<size_t>(COLS), ' '), A_REVERSE);
      std::string title = VisibleText(f->Title.c_str());
      put(0, std::max(0, (COLS - static_cast<int>(title.size())) / 2), title, A_REVERSE | A_BOLD);
      // Menu bar.
      if (const TMenuDef* m = menu()) {
        for (size_t i = 0; i < m->count; ++i) {
          int col = popup_column(i);
          attr_t a = static_cast<int>(i) == popup_ ? A_REVERSE : A_NORMAL;
          put(1, col - 1, " " + MenuLabelText(m->popups[i].label) + " ", a);
          put_label(1, col, m->popups[i].label, a);
        }
      }
      draw_client(f->Client);
      if (popup_ >= 0) draw_popup();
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

  void draw_popup() {
    const TMenuDef* m = menu();
    const TPopupDef& pop = m->popups[popup_];
    int w = 0;
    for (size_t i = 0; i < pop.count; ++i)
      w = std::max(w, static_cast<int>(MenuLabelText(pop.items[i].label).size()));
    w += 6;  // border, check column, blanks
    int left = popup_column(static_cast<size_t>(popup_)) - 1;
    // A popup that would pass the right edge is moved left until it fits; one wider than the
    // screen starts at column 0.
    if (left + w > COLS) left = std::max(0, COLS - w);
    int top = 2;
    int h = static_cast<int>(pop.count) + 2;
    clear_area(top, left, h, w);
    frame_box(top, left, h, w);
    for (size_t i = 0; i < pop.count; ++i) {
      // Asks for the command's state afresh on each draw; CommandEnable fills in Enabled and
      // Check, which are read just below.
      TCommandEnabler ce(pop.items[i].command);
      frame()->CommandEnable(ce);
      int row = top + 1 + static_cast<int>(i);
      attr_t a = static_cast<int>(i) == item_ ? A_REVERSE : A_NORMAL;
      if (!ce.Enabled) a |= A_DIM;
      // Fills the row between the borders first, so the highlight spans the full width and not
      // just the label.
      put(row, left + 1, std::string(static_cast<size_t>(w - 2), ' '), a);
      if (ce.Check == MF_CHECKED) put(row, left + 1, utf8_ ? "\u2713" : "*", a);
      put_label(row, left + 3, pop.items[i].label, a);
    }
  }

  void draw_dialog(TDialog* d) {
    const TDialogDef& def = d->Def;
    // Dialog units are a quarter of a character across and an eighth of one
    // down; a control covers every cell it touches, so panels that meet
    // share a border. The caption stands in the top border.
    auto cells = [](int from, int size, int unit, int* first, int* count) {
      *first = from / unit;
      *count = (from + size + unit - 1) / unit - *first;
    };
    // Rounds the dialog units up to whole cells and adds two for the border: a width of 150 gives
    // 153 / 4 = 38, plus 2 is 40.
    int w = (def.w + 3) / 4 + 2;
    int h = (def.h + 7) / 8 + 2;
    // A dialog larger than the screen is pinned to the top left instead of centred, which keeps
    // its caption in view.
    int top = std::max(0, (LINES - h) / 2);
    int left = std::max(0, (COLS - w) / 2);
    clear_area(top, left, h, w);
    frame_box(top, left, h, w);
    std::string caption = " " + VisibleText(def.caption) + " ";
    put(top, left + std::max(1, (w - static_cast<int>(caption.size())) / 2), caption, A_REVERSE | A_BOLD);
    int oy = top + 1;
    int ox = left + 1;
    for (size_t i = 0; i < def.count; ++i) {
      const TControlDef& c = def.controls[i];
      int cl, cw, ct, ch;
      // For example, x 6 with width 4 touches cells 1 and 2: first is 6 / 4 = 1, count is 13 / 4 -
      // 1 = 2.
      cells(c.x, c.w, 4, &cl, &cw);
      cells(c.y, c.h, 8, &ct, &ch);
      cl += ox;
      ct += oy;
      switch (c.kind) {
        case TControlKind::ShadedPanel:
          frame_box(ct, cl, ch, cw);
          break;
        case TControlKind::PictureButton: {
          int rows = static_cast<int>(c.picture_rows);
          int first = ct + std::max(0, (ch - rows) / 2);
          // Rows beyond the button's height are left out, so a tall picture cannot run over the
          // controls below.
          for (int r = 0; r < rows && r < ch; ++r) {
            std::string row = c.picture[r];
            int at = cl + std::max(0, (cw - static_cast<int>(row.size())) / 2);
            put(first + r, at, row, A_NORMAL, cw);
          }
          break;
        }
        case TControlKind::StaticText: {
          std::string t = c.text != nullptr ? c.text : "";
          int r = 0;
          size_t start = 0;
          for (;;) {
            size_t lf = t.find('\n', start);
            // On the last line lf is npos, and substr cuts the huge length to the rest of the
            // text. Each line is centred by itself.
            std::string line = VisibleText(t.substr(start, lf - start).c_str());
            put(ct + r, cl + std::max(0, (cw - static_cast<int>(line.size())) / 2), line, A_NORMAL, cw);
            ++r;
            if (lf == std::string::npos) break;
            start = lf + 1;
          }
          break;
        }
      }
    }
  }

  struct sigaction old_winch_ {};
  SCREEN* term_ = nullptr;
  TApplication* app_ = nullptr;
  TDialog* dialog_ = nullptr;
  bool open_ = false;
  // Starts true so that the first Update after Open draws.
  bool dirty_ = true;
  bool utf8_ = false;
  // Index of the open popup in the menu, or -1 when none is open; item_ has a meaning only while
  // one is.
  int popup_ = -1;
  int item_ = 0;
};

}  // namespace

std::unique_ptr<TScreen> NewTerminalScreen() { return std::make_unique<TerminalScreen>(); }
