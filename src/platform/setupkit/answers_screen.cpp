// Unattended runs: each dialog is answered by the next line of an answer
// file instead of the user.
//
// A line is "NUMBER EVENT [EDIT TEXT]": the dialog expected, the value
// "DLGEVENT" takes, and for an edit dialog the text left in it (the rest of
// the line; "" for an empty text; none keeps the text shown). Blank lines and
// lines starting with "#" are skipped. Once the answers are used up, or when
// a line names another dialog than the one shown, every dialog is answered
// "EXIT", which ends any run. Message boxes go to stderr, progress to stdout.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/setupkit/host_files.hpp"
#include "platform/setupkit/screen.hpp"

namespace setupkit {
namespace {

struct Answer {
  uint16_t number;
  std::string event;
  bool has_text;
  std::string text;
};

class AnswerScreen : public Screen {
 public:
  explicit AnswerScreen(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  DialogResult RunDialog(const std::vector<DialogView>& shown, const std::string&) override {
    const DialogView& d = shown.back();
    DialogResult r{"EXIT", d.edit_text};
    if (next_ >= answers_.size()) return r;
    const Answer& a = answers_[next_];
    if (a.number != d.number) {
      std::fprintf(stderr, "pelsin: the answer file answers dialog %u, but dialog %u is shown; "
                   "answering EXIT from here on\n", a.number, d.number);
      next_ = answers_.size();
      return r;
    }
    ++next_;
    r.event = a.event;
    if (a.has_text) r.edit_text = a.text;
    return r;
  }

  void Redraw(const std::vector<DialogView>&) override {}

  void Message(const std::string& title, const std::string& text, uint16_t) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
  void Beep() override {}

  void GaugeBegin(size_t files) override { files_ = files; }
  void GaugeUpdate(const std::string& file, size_t index, int) override {
    if (index == shown_index_) return;
    shown_index_ = index;
    std::printf("Copying %s (%zu of %zu)\n", file.c_str(), index, files_);
    std::fflush(stdout);
  }
  void GaugeEnd() override { shown_index_ = 0; }

 private:
  std::vector<Answer> answers_;
  size_t next_ = 0;
  size_t files_ = 0;
  size_t shown_index_ = 0;
};

bool ParseAnswer(const std::string& line, Answer* a) {
  std::istringstream in(line);
  long number = -1;
  if (!(in >> number) || number < 0 || number > 65535) return false;
  if (!(in >> a->event)) return false;
  a->number = static_cast<uint16_t>(number);
  std::string rest;
  std::getline(in, rest);
  rest = Trim(rest);
  a->has_text = !rest.empty();
  a->text = rest == "\"\"" ? "" : rest;
  return true;
}

}  // namespace

std::unique_ptr<Screen> NewAnswersScreen(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the answer file " + path;
    return nullptr;
  }
  std::vector<Answer> answers;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    Answer a;
    if (!ParseAnswer(t, &a)) {
      *error = path + ":" + std::to_string(n) + ": expected NUMBER EVENT [TEXT]";
      return nullptr;
    }
    answers.push_back(a);
  }
  return std::make_unique<AnswerScreen>(std::move(answers));
}

}  // namespace setupkit
