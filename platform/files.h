// File facts the C runtime's stdio does not give, and private folders.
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

// Makes |folder| and whatever is missing above it; new folders are private to
// the user. The last one must end up a real folder of ours that nobody else
// may enter. 0, else an errno value (EPERM: not a folder of this user).
int MakePrivateFolderPath(const std::string& folder);

}  // namespace platform

#endif  // PLATFORM_FILES_H_
