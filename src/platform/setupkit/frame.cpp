// The frame: the toolkit's own options, the screen it shows on, caption and
// picture, the symbol table, and the end of the run.
//
// Options (the rest of the command line is refused):
//   --answers FILE   answer the dialogs from FILE (see answers_screen.cpp)
//   --trace FILE     append every toolkit call to FILE as it is made
//   --script PATH    DOS path of the installation script ("STF_SRCINFPATH")
//   --help           print the options and end quietly
#include <cstdio>
#include <cstring>

#include "platform/setupkit/call_log.hpp"
#include "platform/setupkit/command_line.hpp"
#include "platform/setupkit/kit_state.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {

// Keeps the run's shared KitState and decides when the other calls may act on it. INITIALIZEFRAME
// parses the options, picks the answer-file or terminal screen and only then sets frame_open.
// Caption, picture and dialog calls test that flag before they touch kit.screen, which is null
// without a frame. CommandLineStatus parses the same words but leaves the state alone.
// FINITIALIZEINSTALL must succeed before files can be copied, and TERMINATEFRAME returns the state
// to its start.
constexpr HWND kFrame = 1;
// ShowDialog compares its parent with a literal HWND(1) and GRCCOPYFILESINCOPYLIST its instance
// with HINSTANCE(1), so neither handle value can change here alone.
constexpr HINSTANCE kInstance = 1;

const char kUsage[] =
    "usage: pelsin [--answers FILE] [--trace FILE] [--script DOS-PATH] | --help | --version\n"
    "Installs the Velmor NFS server from this setup disk.\n"
    "  --answers FILE   unattended: answer each dialog from a line of FILE,\n"
    "                   \"NUMBER EVENT [TEXT]\", e.g. \"300 CONTINUE D:\\VELMOR\"\n"
    "  --trace FILE     record every setup toolkit call in FILE\n"
    "  --script PATH    installation script to use instead of A:\\HALVEX.INF\n";

struct Options {
  std::string answers, trace, script;
  bool help = false;
  bool version = false;
};

// False (with a message on stderr) for an option the toolkit does not know.
bool ParseOptions(const std::vector<std::string>& words, Options* o) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i], value;
    bool has_value = false;
    // Splits at the first "=" only, so "--script=A:\X=1.INF" gives the option "--script" and the
    // value "A:\X=1.INF".
    if (size_t eq = w.find('='); w.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = w.substr(eq + 1);
      w = w.substr(0, eq);
      has_value = true;
    }
    if (w == "--help" || w == "-h") {
      o->help = true;
      continue;
    }
    if (w == "--version") {
      o->version = true;
      continue;
    }
    std::string* target = w == "--answers" ? &o->answers
                          : w == "--trace" ? &o->trace
                          : w == "--script" ? &o->script
                                            : nullptr;
    if (!target) {
      std::fprintf(stderr, "pelsin: unknown option %s (try --help)\n", w.c_str());
      return false;
    }
    if (!has_value) {
      if (i + 1 >= words.size()) {
        std::fprintf(stderr, "pelsin: %s needs a value\n", w.c_str());
        return false;
      }
      // Steps past the value so that the loop does not read it as an option; an option given twice
      // keeps its last value.
      value = words[++i];
    }
    *target = value;
  }
  return true;
}

}  // namespace

// Returns an exit status, 2 for bad options and 0 after printing help or version, or -1 when there
// is nothing to end for.
int CommandLineStatus(const char* command_line) {
  Options o;
  if (!ParseOptions(SplitCommandLine(command_line ? command_line : ""), &o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (o.version) {
    std::printf("pelsin %s\n", HALVEX_VERSION);
    return 0;
  }
  return -1;
}

KitState& Kit() {
  static KitState kit;
  return kit;
}

// Looks up with find, as indexing the map would add an empty entry for each unknown name; unset
// and empty symbols read the same.
std::string Symbol(const std::string& name) {
  auto it = Kit().symbols.find(name);
  return it == Kit().symbols.end() ? "" : it->second;
}

// Returns 1 for an open frame, -1 when only help was printed and 0 on failure. The trace file is
// opened before anything is recorded, so that this call is itself traced.
HWND INITIALIZEFRAME(const char* command_line) {
  Options o;
  bool parsed = ParseOptions(SplitCommandLine(command_line ? command_line : ""), &o);
  if (parsed && !o.trace.empty() && !OpenTraceFile(o.trace.c_str())) {
    std::fprintf(stderr, "pelsin: cannot write the trace file %s\n", o.trace.c_str());
    parsed = false;
  }
  auto done = [&](HWND h) {
    RecordCall("INITIALIZEFRAME", {Str(command_line)}, Num(h));
    return h;
  };
  KitState& kit = Kit();
  // A second call while a frame is open fails here, before it could replace the screen in use.
  if (!parsed || kit.frame_open) return done(0);
  if (o.help) {
    std::fputs(kUsage, stdout);
    return done(-1);
  }
  if (!o.answers.empty()) {
    std::string error;
    kit.screen = NewAnswersScreen(o.answers, &error);
    if (!kit.screen) std::fprintf(stderr, "pelsin: %s\n", error.c_str());
  } else {
    kit.screen = NewTerminalScreen(&kit.caption, &kit.bitmap);
    if (!kit.screen)
      std::fprintf(stderr, "pelsin: setup needs a terminal; for an unattended run name an "
                           "answer file with --answers FILE\n");
  }
  if (!kit.screen) return done(0);
  kit.frame_open = true;
  kit.symbols["STF_SRCDIR"] = "A:\\";
  kit.symbols["STF_CWDDIR"] = "A:\\";
  if (!o.script.empty()) kit.symbols["STF_SRCINFPATH"] = o.script;
  kit.screen->Redraw(kit.shown);
  return done(kFrame);
}

HWND HWNDFRAME() {
  HWND h = Kit().frame_open ? kFrame : 0;
  RecordCall("HWNDFRAME", {}, Num(h));
  return h;
}

HINSTANCE HINSTFRAME() {
  HINSTANCE h = Kit().frame_open ? kInstance : 0;
  RecordCall("HINSTFRAME", {}, Num(h));
  return h;
}

int16_t FSETBITMAP(const char* library, uint16_t bitmap) {
  KitState& kit = Kit();
  int16_t ok = kit.frame_open && library && std::strcmp(library, "mscuistf.dll") == 0 && bitmap == 1;
  if (ok) {
    kit.bitmap = bitmap;
    kit.screen->Redraw(kit.shown);
  }
  RecordCall("FSETBITMAP", {Str(library), Num(bitmap)}, Num(ok));
  return ok;
}

void SetWindowText(HWND window, const char* text) {
  KitState& kit = Kit();
  RecordCall("SetWindowText", {Num(window), Str(text)});
  if (!kit.frame_open || window != kFrame || !text) return;
  kit.caption = text;
  kit.screen->Redraw(kit.shown);
}

// A null value stores an empty text; only a null or empty name is refused.
int16_t FSETSYMBOLVALUE(const char* symbol, const char* value) {
  int16_t ok = symbol && *symbol ? 1 : 0;
  if (ok) Kit().symbols[symbol] = value ? value : "";
  RecordCall("FSETSYMBOLVALUE", {Str(symbol), Str(value)}, Num(ok));
  return ok;
}

uint16_t CBGETSYMBOLVALUE(const char* symbol, char* buffer, uint16_t size) {
  std::string value = symbol ? Symbol(symbol) : "";
  if (buffer && size > 0) {
    // With size 5, "CONTINUE" is cut to "CONT" and a terminating zero, yet 8 is returned, so a
    // result of size or more tells the caller the text was cut. The size > 0 test keeps size - 1
    // from going negative.
    size_t n = value.size() < size_t(size - 1) ? value.size() : size_t(size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
  }
  RecordCall("CBGETSYMBOLVALUE", {Str(symbol), Num(size)}, value);
  return static_cast<uint16_t>(value.size());
}

int16_t FINITIALIZEINSTALL(HINSTANCE instance, HWND frame) {
  KitState& kit = Kit();
  int16_t ok = kit.frame_open && instance == kInstance && frame == kFrame;
  // A failed call also withdraws an earlier success, and GRCCOPYFILESINCOPYLIST then refuses to
  // copy.
  kit.install_ready = ok;
  RecordCall("FINITIALIZEINSTALL", {Num(instance), Num(frame)}, Num(ok));
  return ok;
}

// Recorded first and the trace file released last, so the closing call still reaches the trace.
void TERMINATEFRAME() {
  RecordCall("TERMINATEFRAME", {});
  KitState& kit = Kit();
  CloseLogFileQuietly();
  ForgetScript();
  ForgetCopyList();
  kit.shown.clear();
  kit.screen.reset();
  kit.symbols.clear();
  kit.caption.clear();
  kit.bitmap = 0;
  kit.frame_open = false;
  kit.install_ready = false;
  OpenTraceFile(nullptr);
}

}  // namespace setupkit
