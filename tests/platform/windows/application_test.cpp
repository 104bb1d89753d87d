// The application and its windows: response tables searched from the derived
// class down, command-state queries, closing through the loop, SIGTERM, the
// modal dialog's nested loop, and the stream screen's input and output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/windows/application.hpp"
#include "platform/windows/dialog.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/frame_window.hpp"
#include "platform/windows/screens.hpp"

namespace {

constexpr uint16_t MSG_PING = 0x5100;
constexpr uint16_t CM_EXIT = 100;
constexpr uint16_t CM_FLAG = 101;
constexpr uint16_t CM_OFF = 102;  // disabled by its state query
constexpr uint16_t CM_DIALOG = 103;
constexpr uint16_t CM_BASE = 104;  // only the base class handles it

std::vector<std::string> journal;

class BaseClient : public TWindow {
 public:
  using TWindow::TWindow;
  bool Find(TEvent& ev) override;
  void CmBase() { journal.push_back("base"); }
  void CmFlagBase() { journal.push_back("flag in base"); }
};

const TResponseEntry<BaseClient> base_table[] = {
    EvCommand<BaseClient>(CM_BASE, &BaseClient::CmBase),
    EvCommand<BaseClient>(CM_FLAG, &BaseClient::CmFlagBase),
};

bool BaseClient::Find(TEvent& ev) {
  return SearchResponseTable(this, base_table, 2, ev) || TWindow::Find(ev);
}

const TControlDef text_only[] = {{TControlKind::StaticText, 0, 0, 40, 16, "line one\nline two", nullptr, 0}};
const TDialogDef test_dialog{"T", "Caption", 0, 0, 40, 16, text_only, 1};

class Client : public BaseClient {
 public:
  Client() : BaseClient(nullptr, "client") {}
  bool Find(TEvent& ev) override;
  void EvCreate(uint16_t, uint32_t) { journal.push_back("create"); }
  void EvPing(uint16_t w, uint32_t l) {
    journal.push_back("ping " + std::to_string(w) + " " + std::to_string(l));
    if (dialog_ != nullptr && w == 99) dialog_->EndDialog(IDOK);
  }
  void CmExit() { CloseWindow(0); }
  void CmFlag() {
    flag = !flag;
    journal.push_back("flag");
  }
  void CmOff() { journal.push_back("off ran"); }
  void CmDialog() {
    TDialog d(this, test_dialog);
    dialog_ = &d;
    journal.push_back("dialog result " + std::to_string(d.Execute()));
    dialog_ = nullptr;
  }
  void CeFlag(TCommandEnabler& ce) { ce.SetCheck(flag ? MF_CHECKED : MF_UNCHECKED); }
  void CeOff(TCommandEnabler& ce) { ce.Enable(false); }

  bool flag = false;
  TDialog* dialog_ = nullptr;
};

const TResponseEntry<Client> client_table[] = {
    EvMessage<Client>(WM_CREATE, &Client::EvCreate),   EvMessage<Client>(MSG_PING, &Client::EvPing),
    EvCommand<Client>(CM_EXIT, &Client::CmExit),       EvCommand<Client>(CM_FLAG, &Client::CmFlag),
    EvCommandEnable<Client>(CM_FLAG, &Client::CeFlag), EvCommand<Client>(CM_OFF, &Client::CmOff),
    EvCommandEnable<Client>(CM_OFF, &Client::CeOff),   EvCommand<Client>(CM_DIALOG, &Client::CmDialog),
};

bool Client::Find(TEvent& ev) {
  return SearchResponseTable(this, client_table, sizeof client_table / sizeof client_table[0], ev) ||
         BaseClient::Find(ev);
}

const TMenuItemDef items[] = {{"E&xit", CM_EXIT}, {"&Flag", CM_FLAG}, {"&Dialog", CM_DIALOG}};
const TPopupDef popups[] = {{"&File", items, 3, false}};
const TMenuDef test_menu{"M", popups, 1};

// An application whose creation handler runs a script of posted messages.
class TestApp : public TApplication {
 public:
  explicit TestApp(std::vector<MSG> script) : TApplication("test"), script_(std::move(script)) {}
  void InitMainWindow() override {
    client = new Client;
    auto* frame = new TFrameWindow(nullptr, "frame", client);
    frame->AssignMenu(&test_menu);
    SetMainWindow(frame);
  }
  // Posts the script once the window exists: from a message to itself.
  Client* client = nullptr;
  std::vector<MSG> script_;
};

class Application : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventLoop();
    SetMessageQueue(50);
    journal.clear();
  }
  void TearDown() override { ResetEventLoop(); }
};

// A screen that shows nothing and lets the test act once the window exists.
class QuietScreen : public TScreen {
 public:
  explicit QuietScreen(std::vector<uint16_t> commands) : commands_(std::move(commands)) {}
  bool Open(TApplication& app) override {
    app_ = &app;
    return true;
  }
  void Close() override {}
  void Invalidate(TWindow*, bool) override {}
  void Update(TWindow*) override {
    // The first update follows the main window's creation.
    if (posted_) return;
    posted_ = true;
    for (uint16_t c : commands_) app_->PostCommand(c);
  }
  void TextAdded(TWindow*, const char*) override {}
  void ShowDialog(TDialog*) override { journal.push_back("shown"); }
  void HideDialog(TDialog*) override { journal.push_back("hidden"); }

 private:
  std::vector<uint16_t> commands_;
  TApplication* app_ = nullptr;
  bool posted_ = false;
};

TEST_F(Application, CommandsRunThroughTheLoopAndExitEndsIt) {
  QuietScreen screen({CM_FLAG, CM_BASE, CM_OFF, CM_EXIT, CM_FLAG});
  TestApp app({});
  app.SetScreen(&screen);
  EXPECT_EQ(app.Run(), 0);
  // The derived table wins over the base's for CM_FLAG; CM_BASE falls
  // through to the base; the disabled command does not run; nothing runs
  // after Exit.
  EXPECT_EQ(journal, (std::vector<std::string>{"create", "flag", "base"}));
  EXPECT_EQ(app.MainWindow, nullptr);  // destroyed at the end of the run
}

TEST_F(Application, StateQueriesGiveCheckMarks) {
  Client c;
  TFrameWindow frame(nullptr, "f", nullptr);
  TCommandEnabler before(CM_FLAG);
  EXPECT_TRUE(c.CommandEnable(before));
  EXPECT_EQ(before.Check, MF_UNCHECKED);
  EXPECT_TRUE(c.Command(CM_FLAG));
  TCommandEnabler after(CM_FLAG);
  c.CommandEnable(after);
  EXPECT_EQ(after.Check, MF_CHECKED);
  TCommandEnabler off(CM_OFF);
  c.CommandEnable(off);
  EXPECT_FALSE(off.Enabled);
  TCommandEnabler none(CM_EXIT);
  EXPECT_FALSE(c.CommandEnable(none));  // no query: enabled, unchecked
  EXPECT_TRUE(none.Enabled);
  EXPECT_FALSE(c.Command(999));
}

TEST_F(Application, SigtermClosesTheMainWindowWithStatusZero) {
  struct Raiser : QuietScreen {
    Raiser() : QuietScreen({}) {}
    void Update(TWindow* w) override {
      QuietScreen::Update(w);
      if (!raised_) {
        raised_ = true;
        raise(SIGTERM);
      }
    }
    bool raised_ = false;
  } screen;
  TestApp app({});
  app.SetScreen(&screen);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(journal, (std::vector<std::string>{"create"}));
}

TEST_F(Application, ModalDialogKeepsServingMessagesUntilItEnds) {
  struct Pinger : QuietScreen {
    Pinger() : QuietScreen({CM_DIALOG}) {}
    void ShowDialog(TDialog* d) override {
      QuietScreen::ShowDialog(d);
      // While the dialog is open, events for the main window go on.
      PostMessage(d->Parent, MSG_PING, 1, 2);
      PostMessage(d->Parent, MSG_PING, 99, 0);  // ends the dialog
    }
    void HideDialog(TDialog* d) override {
      QuietScreen::HideDialog(d);
      ApplicationObject()->PostCommand(CM_EXIT);
    }
  } screen;
  TestApp app({});
  app.SetScreen(&screen);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(journal, (std::vector<std::string>{"create", "shown", "ping 1 2", "ping 99 0", "hidden",
                                               "dialog result 1"}));
}

// A close request while dialogs are open, one or one opened over another,
// ends every nested loop, innermost first.
TEST_F(Application, CloseRequestEndsEveryOpenDialog) {
  struct Closer : QuietScreen {
    explicit Closer(int depth) : QuietScreen({CM_DIALOG}), depth_(depth) {}
    void ShowDialog(TDialog* d) override {
      QuietScreen::ShowDialog(d);
      if (++shown_ < depth_) {
        ApplicationObject()->PostCommand(CM_DIALOG);
      } else {
        raise(SIGINT);
      }
    }
    int depth_;
    int shown_ = 0;
  };
  struct Case {
    int depth;
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {1, {"create", "shown", "hidden", "dialog result 2"}},
      {2, {"create", "shown", "shown", "hidden", "dialog result 2", "hidden", "dialog result 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    journal.clear();
    Closer screen(c.depth);
    TestApp app({});
    app.SetScreen(&screen);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(journal, c.journal);
  }
}

// The stream screen over pipes.
class StreamScreenTest : public Application {
 protected:
  void SetUp() override {
    Application::SetUp();
    ASSERT_EQ(pipe2(in_, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  void TearDown() override {
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) close(fd);
    Application::TearDown();
  }
  std::string output() {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
};

// A log-like client: every command and message it gets becomes a text line.
class LogClient : public Client {
 public:
  bool Find(TEvent& ev) override {
    if (ev.kind == TEventKind::Command && ev.id == CM_FLAG) {
      NotifyTextAdded("flag \x1b[31m");
      if (++flags == 2) CloseWindow(0);
      return true;
    }
    return Client::Find(ev);
  }
  int flags = 0;
};

class LogApp : public TApplication {
 public:
  LogApp() : TApplication("log") {}
  void InitMainWindow() override {
    auto* frame = new TFrameWindow(nullptr, "frame", new LogClient);
    frame->AssignMenu(&test_menu);
    SetMainWindow(frame);
  }
};

TEST_F(StreamScreenTest, InputLinesRunCommandsAndStoredLinesAreWrittenVisibly) {
  auto screen = NewStreamScreen(in_[0], out_[1]);
  // Commands by path (any case) and by id; an unknown line and blank lines
  // change nothing; end of input does not end the program, the second flag
  // command does.
  std::string input = "file flag\n\n  \nno such thing\n101\n";
  ASSERT_EQ(write(in_[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in_[1]);
  in_[1] = -1;
  LogApp app;
  app.SetScreen(screen.get());
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(output(), "flag ^[[31m\nflag ^[[31m\n");
}

TEST_F(StreamScreenTest, DialogsWriteTheirTextAndEndAtOnce) {
  auto screen = NewStreamScreen(in_[0], out_[1]);
  std::string input = "File Dialog\nFile Exit\n";
  ASSERT_EQ(write(in_[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  TestApp app({});
  app.SetScreen(screen.get());
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(output(), "[Caption] line one\n[Caption] line two\n");
  EXPECT_EQ(journal, (std::vector<std::string>{"create", "dialog result 1"}));
}

}  // namespace
