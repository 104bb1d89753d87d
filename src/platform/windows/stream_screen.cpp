// The stream screen, for service managers, pipes and tests.
//
// Every line a log window stores is written to the output as it is stored,
// in visible form, and flushed at once. Each input line names a menu command,
// by id ("20357") or by menu path ("Trace NFS", "show exported file
// systems"), and is run through the event loop as if chosen from the menu. An
// unknown line is reported on stderr. End of input only stops the reading:
// the server goes on until it is closed (SIGTERM, SIGINT, File Exit). A modal
// dialog writes its caption and texts and ends at once, since a stream has
// no one to close it.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/windows/application.hpp"
#include "platform/windows/dialog.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/frame_window.hpp"
#include "platform/windows/screens.hpp"
#include "platform/windows/visible_text.hpp"

namespace {

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed output is not the server's concern
    done += static_cast<size_t>(n);
  }
}

class StreamScreen : public TScreen {
 public:
  StreamScreen(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  ~StreamScreen() override { Close(); }

  bool Open(TApplication& app) override {
    app_ = &app;
    if (in_ >= 0) {
      RegisterInputHandler(in_, &StreamScreen::on_input, this);
      reading_ = true;
    }
    return true;
  }

  void Close() override {
    if (reading_) UnregisterInputHandler(in_);
    reading_ = false;
    app_ = nullptr;
  }

  void Invalidate(TWindow*, bool) override {}
  void Update(TWindow*) override {}
  bool WaitsForUser() const override { return false; }

  void TextAdded(TWindow*, const char* text) override { write_all(out_, VisibleText(text) + "\n"); }

  void ShowDialog(TDialog* d) override {
    std::string caption = VisibleText(d->Def.caption);
    for (size_t i = 0; i < d->Def.count; ++i) {
      const TControlDef& c = d->Def.controls[i];
      if (c.kind != TControlKind::StaticText || c.text == nullptr) continue;
      std::string t = c.text;
      size_t start = 0;
      for (;;) {
        size_t lf = t.find('\n', start);
        write_all(out_, "[" + caption + "] " + VisibleText(t.substr(start, lf - start).c_str()) + "\n");
        if (lf == std::string::npos) break;
        start = lf + 1;
      }
    }
    d->EndDialog(IDOK);
  }
  void HideDialog(TDialog*) override {}

 private:
  static void on_input(void* self) { static_cast<StreamScreen*>(self)->read_input(); }

  void read_input() {
    char buf[512];
    ssize_t n = read(in_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      // End of input (or an input that broke): stop reading, keep serving.
      UnregisterInputHandler(in_);
      reading_ = false;
      if (!pending_.empty()) run_line(pending_);
      pending_.clear();
      return;
    }
    pending_.append(buf, static_cast<size_t>(n));
    size_t lf;
    while ((lf = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      run_line(line);
    }
    if (pending_.size() > 4096) pending_.clear();  // no command is that long
  }

  void run_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    if (app_ == nullptr || app_->MainWindow == nullptr || app_->MainWindow->Menu == nullptr) return;
    int32_t id = FindMenuCommand(*app_->MainWindow->Menu, line);
    if (id < 0) {
      write_all(STDERR_FILENO, "unknown command: " + VisibleText(line.c_str()) + "\n");
      return;
    }
    if (!app_->PostCommand(static_cast<uint16_t>(id)))
      write_all(STDERR_FILENO, "busy, command dropped: " + VisibleText(line.c_str()) + "\n");
  }

  int in_;
  int out_;
  bool reading_ = false;
  TApplication* app_ = nullptr;
  std::string pending_;
};

}  // namespace

std::unique_ptr<TScreen> NewStreamScreen(int in_fd, int out_fd) {
  return std::make_unique<StreamScreen>(in_fd, out_fd);
}

std::unique_ptr<TScreen> ChooseScreen() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    if (auto t = NewTerminalScreen()) return t;
  }
  return NewStreamScreen(STDIN_FILENO, STDOUT_FILENO);
}
