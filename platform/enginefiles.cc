/*
 * Flushes before cutting, so buffered bytes cannot land in the emptied file.
 */
#include "platform/enginefiles.h"

#include <unistd.h>

namespace platform {

bool TruncateEngineFile(FILE* file) {
  if (!file || std::fflush(file) != 0) return false;
  const int fd = fileno(file);
  return fd >= 0 && ftruncate(fd, 0) == 0;
}

}  // namespace platform
