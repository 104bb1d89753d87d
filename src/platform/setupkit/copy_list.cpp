// The copy engine: FADDSECTIONFILESTOCOPYLIST queues the files a script
// section names, GRCCOPYFILESINCOPYLIST copies them with a progress gauge.
//
// A section line is one DOS file name (no directory part), so a script can
// never write outside the destination. Each file is copied into a temporary
// file beside its destination and renamed over it only when complete, with
// the source's permission bits: a failed copy leaves no half-written file.
// The engine notes every file it copies, and a failure with its reason, in
// the open log file. The copy stops at the first failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/setupkit/call_log.hpp"
#include "platform/setupkit/drive_map.hpp"
#include "platform/setupkit/fat_names.hpp"
#include "platform/setupkit/inf_script.hpp"
#include "platform/setupkit/kit_state.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {

struct QueuedFile {
  std::string source;       // DOS path
  std::string destination;  // DOS path
  std::string name;
};

std::vector<QueuedFile> g_queue;

std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// Copies from into to, calling progress with the bytes copied so far. False
// with the reason in *why.
template <typename Progress>
bool CopyOne(const std::string& from, const std::string& to, Progress progress, std::string* why) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    *why = "not a file";
    close(in);
    return false;
  }
  std::string temp = to.substr(0, to.rfind('/') + 1) + ".pelsin-copy-XXXXXX";
  int out = mkstemp(temp.data());
  if (out < 0) {
    *why = std::strerror(errno);
    close(in);
    return false;
  }
  bool ok = true;
  static char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) *why = std::strerror(errno), ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        *why = std::strerror(errno);
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
    progress(size_t(n));
  }
  if (ok && fchmod(out, st.st_mode & 07777) != 0) *why = std::strerror(errno), ok = false;
  if (close(out) != 0 && ok) *why = std::strerror(errno), ok = false;
  close(in);
  if (ok && rename(temp.c_str(), to.c_str()) != 0) *why = std::strerror(errno), ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

int16_t CopyAll() {
  KitState& kit = Kit();
  size_t total = 0, copied = 0;
  std::vector<std::string> from(g_queue.size()), to(g_queue.size());
  for (size_t i = 0; i < g_queue.size(); ++i) {
    struct stat st;
    HostPath(Join(g_queue[i].source, g_queue[i].name), &from[i]);
    HostPath(Join(g_queue[i].destination, g_queue[i].name), &to[i]);
    if (!from[i].empty() && stat(from[i].c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += size_t(st.st_size);
  }
  kit.screen->GaugeBegin(g_queue.size());
  int16_t grc = grcOkay;
  for (size_t i = 0; i < g_queue.size() && grc == grcOkay; ++i) {
    const QueuedFile& f = g_queue[i];
    auto show = [&](size_t more) {
      copied += more;
      int percent = total ? int(copied * 100 / total) : 100;
      kit.screen->GaugeUpdate(f.name, i + 1, percent > 100 ? 100 : percent);
    };
    show(0);
    std::string src = Join(f.source, f.name), dst = Join(f.destination, f.name), why;
    if (from[i].empty() || to[i].empty()) {
      why = "no such drive";
    } else if (CopyOne(from[i], to[i], show, &why)) {
      LogLine("  Copied " + src + " to " + dst);
      continue;
    }
    LogLine("  Could not copy " + src + " to " + dst + ": " + why);
    grc = grcNotOkay;
  }
  kit.screen->GaugeEnd();
  kit.screen->Redraw(kit.shown);
  return grc;
}

}  // namespace

int16_t FADDSECTIONFILESTOCOPYLIST(const char* section, const char* source, const char* destination) {
  std::vector<std::string> lines;
  std::string ignored;
  bool ok = section && source && destination && ScriptSection(section, &lines) &&
            HostPath(source, &ignored) && HostPath(destination, &ignored);
  for (size_t i = 0; ok && i < lines.size(); ++i) ok = ValidFatName(lines[i]);
  if (ok)
    for (const std::string& name : lines) g_queue.push_back({source, destination, name});
  RecordCall("FADDSECTIONFILESTOCOPYLIST", {Str(section), Str(source), Str(destination)}, Num(ok));
  return ok ? 1 : 0;
}

int16_t GRCCOPYFILESINCOPYLIST(HINSTANCE instance) {
  KitState& kit = Kit();
  int16_t grc = kit.install_ready && instance == HINSTANCE(1) ? CopyAll() : grcNotOkay;
  g_queue.clear();
  RecordCall("GRCCOPYFILESINCOPYLIST", {Num(instance)}, Num(grc));
  return grc;
}

void ForgetCopyList() { g_queue.clear(); }

}  // namespace setupkit
