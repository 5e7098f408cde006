/*
 * Takes file sizes from stat results, and builds private folders level by level before checking
 * the last one.
 */
#include "platform/files.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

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

int MakePrivateFolderPath(const std::string& folder) {
  // For "/a/b" the prefixes are "/a" and then "/a/b"; starting at 1 skips the root slash.
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    std::string prefix = folder.substr(0, end);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 &&
        errno != EEXIST) {
      return errno;
    }
    if (end == std::string::npos) break;
  }
  // EEXIST above tells neither the entry's kind nor its owner, so both are examined here.
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return EPERM;
  // Mode 0755 leaves 055 under the mask and is narrowed to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return errno;
  }
  return 0;
}

}  // namespace platform
