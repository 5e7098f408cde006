#include "platform/random.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace platform {

namespace {

std::atomic<bool> g_fail_for_testing{false};

// Reads the whole buffer from /dev/urandom, for kernels without getrandom.
bool FillFromDevice(uint8_t* out, size_t length) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return false;
  bool ok = true;
  while (length > 0) {
    ssize_t n = read(fd, out, length);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ok = false;
      break;
    }
    if (n == 0) {  // a device that ends is not a generator
      ok = false;
      break;
    }
    out += n;
    length -= static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

bool GetrandomSupported() {
  // A zero-length request tells whether the call exists without drawing.
  static const bool supported = [] {
    char dummy;
    return getrandom(&dummy, 0, GRND_NONBLOCK) == 0 || errno != ENOSYS;
  }();
  return supported;
}

}  // namespace

bool SystemRandomAvailable() {
  if (g_fail_for_testing.load(std::memory_order_relaxed))
    return false;
  if (GetrandomSupported())
    return true;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

bool SystemRandomFill(void* buffer, size_t length) {
  if (g_fail_for_testing.load(std::memory_order_relaxed))
    return false;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (!GetrandomSupported())
    return FillFromDevice(out, length);
  while (length > 0) {
    // Large requests come back short; keep going until the buffer is full.
    ssize_t n = getrandom(out, length, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == ENOSYS)
        return FillFromDevice(out, length);
      return false;
    }
    out += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void SetRandomFailureForTesting(bool fail) {
  g_fail_for_testing.store(fail, std::memory_order_relaxed);
}

}  // namespace platform
