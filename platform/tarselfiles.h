// File calls of the face-analysis library. Names arrive in the library's
// form, with '\\' as the separator; it becomes '/' only here, at the system
// call, so a name whose parts contain a backslash cannot be used.
#ifndef PLATFORM_TARSELFILES_H_
#define PLATFORM_TARSELFILES_H_

#include <cstdint>
#include <string>

namespace platform {

// The classes an open failure falls into.
enum class TarselOpenResult {
  kOpened,
  kNotFound,  // no such file or path
  kAccess,    // permission denied, or a directory or other non-regular file
  kHandle,    // no more file descriptors
  kOther,
};

// The system form of a library name: every '\\' becomes '/'.
std::string TarselSystemPath(const std::string& nameA);

// Opens a regular file for reading (close-on-exec, never blocking on a
// special file); anything that is not a regular file is kAccess.
TarselOpenResult TarselOpenRead(const std::string& nameA, int* fdA);
// Opens for writing, created 0600 when new, cut to zero only with
// |truncateA|.
TarselOpenResult TarselOpenWrite(const std::string& nameA, bool truncateA,
                                 int* fdA);

// Reads until |sizeA| bytes or the end; EINTR is retried. The count read, or
// -1 when the first read fails.
int64_t TarselRead(int fdA, void* bufA, int64_t sizeA);
// Writes all |sizeA| bytes, looping on partial writes (EINTR retried).
// Returns the count written; when it is short, |*errorA| holds the errno.
int64_t TarselWrite(int fdA, const void* bufA, int64_t sizeA, int* errorA);
// 64-bit lseek; -1 on failure.
int64_t TarselSeek(int fdA, int64_t offsetA, int whenceA);
void TarselClose(int fdA);

// The access check of a path; |modeA| as access() takes it (4 read, 2 write,
// 0 existence).
bool TarselAccessible(const std::string& nameA, int modeA);

}  // namespace platform

#endif  // PLATFORM_TARSELFILES_H_
