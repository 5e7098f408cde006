// Keeping other writers off an open file.
#ifndef PLATFORM_FILELOCK_H_
#define PLATFORM_FILELOCK_H_

#include <cstdio>

namespace platform {

// Takes a write lock over the whole of |file| (open for writing) that lasts
// while this descriptor stays open; others who ask for a lock on the file
// are refused. Advisory: it binds only those who ask. False, with errno in
// |error| (may be null), when the lock is held elsewhere or cannot be taken.
bool LockFileAgainstWriters(FILE* file, int* error);

}  // namespace platform

#endif  // PLATFORM_FILELOCK_H_
