// File operations of the engines' file object that stdio does not give.
#ifndef PLATFORM_ENGINEFILES_H_
#define PLATFORM_ENGINEFILES_H_

#include <cstdio>

namespace platform {

// Flushes |file| and cuts it to zero bytes; false when that fails.
bool TruncateEngineFile(FILE* file);

}  // namespace platform

#endif  // PLATFORM_ENGINEFILES_H_
