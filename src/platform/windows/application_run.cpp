// The application's run: screen choice, creation of the main window, the
// event loop, and SIGTERM/SIGINT, which close the main window as its Exit
// command does. The signal handler only writes a byte to a pipe that the loop
// watches; the close itself happens on the loop's thread.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/windows/application.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/frame_window.hpp"
#include "platform/windows/screens.hpp"

namespace {

int signal_pipe[2] = {-1, -1};

extern "C" void on_close_signal(int) {
  int saved = errno;
  if (signal_pipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(signal_pipe[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

void on_signal_pipe(void* app) {
  char buf[16];
  while (read(signal_pipe[0], buf, sizeof buf) > 0) {
  }
  static_cast<TApplication*>(app)->RequestClose();
}

struct close_signals {
  struct sigaction old_term {}, old_int {}, old_pipe {};
  bool installed = false;

  void install(TApplication* app) {
    if (pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_close_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, &old_term);
    sigaction(SIGINT, &sa, &old_int);
    // A reader of the stream output that goes away must not end the server.
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old_pipe);
    RegisterInputHandler(signal_pipe[0], on_signal_pipe, app);
    installed = true;
  }

  ~close_signals() {
    if (!installed) return;
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    UnregisterInputHandler(signal_pipe[0]);
    close(signal_pipe[0]);
    close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
  }
};

}  // namespace

int16_t TApplication::Run() {
  InitMainWindow();
  if (MainWindow == nullptr) return 1;

  std::unique_ptr<TScreen> own;
  TScreen* screen = forced_screen_;
  if (screen == nullptr) {
    own = ChooseScreen();
    screen = own.get();
  }
  if (!screen->Open(*this)) {
    own = NewStreamScreen(STDIN_FILENO, STDOUT_FILENO);
    screen = own.get();
    screen->Open(*this);
  }
  SetActiveScreen(screen);

  close_signals signals;
  signals.install(this);

  MainWindow->Create();
  screen->Invalidate(MainWindow, true);
  screen->Update(MainWindow);

  while (!close_pending_) {
    MSG msg;
    if (PumpMessage(&msg, -1)) DispatchMessage(msg);
  }

  // The main window has closed: destroy it (its client's destructor does
  // the program's shut-down), then leave the screen.
  delete MainWindow;
  MainWindow = nullptr;
  screen->Close();
  SetActiveScreen(nullptr);
  return exit_status_;
}
