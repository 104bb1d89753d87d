// A preload library for profiling the server under valgrind only. Valgrind
// 3.19 does not know the openat2 system call and fails it with ENOSYS, which
// the server's DOS layer takes as "no such file". This library stands in
// for libc's syscall(): openat2 becomes a plain openat with the same flags
// and mode (its RESOLVE_ containment is dropped, which is harmless on the
// load tool's own temporary drive); every other call goes through
// unchanged. Never used outside bench/callgrind_per_call.sh.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <cstdarg>

extern "C" long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (long& x : a) x = va_arg(ap, long);
  va_end(ap);
  if (number == SYS_openat2) {
    const auto* how = reinterpret_cast<const open_how*>(a[2]);
    return openat(static_cast<int>(a[0]), reinterpret_cast<const char*>(a[1]), static_cast<int>(how->flags),
                  static_cast<mode_t>(how->mode));
  }
  using syscall_fn = long (*)(long, ...);
  static syscall_fn real = reinterpret_cast<syscall_fn>(dlsym(RTLD_NEXT, "syscall"));
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
