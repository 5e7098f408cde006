#include "platform/files.h"

#include <sys/stat.h>

namespace platform {

namespace {

bool SizeFromStat(const struct stat& st, size_t* size) {
  if (st.st_size < 0)
    return false;
  if (size)
    *size = static_cast<size_t>(st.st_size);
  return true;
}

}  // namespace

bool FileSize(FILE* file, size_t* size) {
  if (!file)
    return false;
  int fd = fileno(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0)
    return false;
  return SizeFromStat(st, size);
}

bool FileSize(const std::string& path, size_t* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return false;
  return SizeFromStat(st, size);
}

}  // namespace platform
