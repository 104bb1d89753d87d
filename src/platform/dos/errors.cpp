// The DOS run-time's error number, and the host errors mapped to the DOS
// condition they mean.
#include <cerrno>

#include "platform/dos/host.hpp"

namespace dos {

namespace {

int16_t current_error = 0;
uint32_t refused_calls = 0;  // refuse_host_calls

failing_call armed_call = failing_call::none;
int16_t armed_code = 0;

struct host_to_dos {
  int host;
  int16_t dos;
};

// A non-empty directory refused for removal is access denied, as on DOS.
constexpr host_to_dos kHostErrors[] = {
    {ENOENT, ERROR_NO_FILE},         {ELOOP, ERROR_NO_FILE},
    {ENAMETOOLONG, ERROR_NO_FILE},   {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENOTDIR, ERROR_NOT_DIRECTORY},  {EISDIR, ERROR_IS_DIRECTORY},
    {EACCES, ERROR_ACCESS},          {EPERM, ERROR_ACCESS},
    {ENOTEMPTY, ERROR_ACCESS},       {EINVAL, ERROR_ACCESS},
    {EMFILE, ERROR_TOO_MANY_OPEN},   {ENFILE, ERROR_TOO_MANY_OPEN},
    {EBUSY, ERROR_CURRENT_DIRECTORY}, {EFBIG, ERROR_TOO_LARGE},
    {ENOSPC, ERROR_NO_SPACE},        {EDQUOT, ERROR_NO_SPACE},
    {EROFS, ERROR_READ_ONLY_MEDIUM}, {EEXIST, ERROR_EXISTS},
    {EBADF, ERROR_BAD_HANDLE},
};

}  // namespace

void refuse_host_calls(uint32_t calls) { refused_calls = calls; }
bool host_call_refused(uint32_t call) { return (refused_calls & call) != 0; }

int16_t get_errno() { return current_error; }
void set_errno(int16_t code) { current_error = code; }

int16_t host_error(int host_errno) {
  for (const auto& e : kHostErrors) {
    if (e.host == host_errno) return e.dos;
  }
  return ERROR_ACCESS;  // anything else (I/O errors) DOS would report as denied
}

int16_t fail(int16_t code) {
  current_error = code;
  return -1;
}

void fail_next_call(failing_call which, int16_t code) {
  armed_call = which;
  armed_code = code;
}

bool failing_now(failing_call which) {
  if (armed_call == failing_call::none || armed_call != which) return false;
  armed_call = failing_call::none;
  current_error = armed_code;
  return true;
}

}  // namespace dos
