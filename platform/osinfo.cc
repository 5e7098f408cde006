/*
 * Answers from uname, socket and sigaction calls with nothing cached, GetKernelVersion passing the
 * uname text to ParseKernelRelease, which walks it with ReadNumber.
 */
#include "platform/osinfo.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

constexpr int kMediumIntegrityLevel = 0x2000;

// Reads a decimal number at |*p| and moves past it; false when none.
bool ReadNumber(const char** p, int* value) {
  const char* s = *p;
  if (*s < '0' || *s > '9') return false;
  long v = 0;
  while (*s >= '0' && *s <= '9') {
    // Digits beyond the seventh significant one are consumed but not added, which keeps the value
    // below 10000000 and within int: "12345678" gives 1234567.
    if (v < 1000000) v = v * 10 + (*s - '0');
    ++s;
  }
  *value = static_cast<int>(v);
  *p = s;
  return true;
}

}  // namespace

bool ParseKernelRelease(const std::string& release, int* major, int* minor,
                        int* patch) {
  int numbers[3] = {0, 0, 0};
  const char* p = release.c_str();
  if (!ReadNumber(&p, &numbers[0])) return false;
  for (int i = 1; i < 3 && *p == '.'; ++i) {
    const char* q = p + 1;
    // Reading through |q| leaves |p| and the zero default alone when no digit follows the dot, so
    // "6..1" gives 6, 0, 0.
    if (!ReadNumber(&q, &numbers[i])) break;
    p = q;
  }
  if (major) *major = numbers[0];
  if (minor) *minor = numbers[1];
  if (patch) *patch = numbers[2];
  return true;
}

bool GetKernelVersion(int* major, int* minor, int* patch) {
  struct utsname name;
  if (uname(&name) != 0) return false;
  return ParseKernelRelease(name.release, major, minor, patch);
}

bool IPv6SocketsAvailable() {
  int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int ProcessIntegrityLevel() { return kMediumIntegrityLevel; }

// The setting holds for the whole process, and a program started with exec inherits it.
int IgnoreBrokenPipeSignal() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGPIPE, &action, nullptr) != 0) return errno;
  return 0;
}

}  // namespace platform
