// File facts the C runtime's stdio does not give.
#ifndef PLATFORM_FILES_H_
#define PLATFORM_FILES_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// Size in bytes of the file open as |file|; false when it cannot be examined.
bool FileSize(FILE* file, size_t* size);
// Size in bytes of the file named |path|; false when it cannot be examined.
bool FileSize(const std::string& path, size_t* size);

}  // namespace platform

#endif  // PLATFORM_FILES_H_
