// The operating system's cryptographic random generator.
#ifndef PLATFORM_RANDOM_H_
#define PLATFORM_RANDOM_H_

#include <cstddef>

namespace platform {

// True when a system generator can be used: getrandom(2), or /dev/urandom
// on kernels without it.
bool SystemRandomAvailable();

// Fills |buffer| with |length| random bytes. Interrupted and short reads are
// continued until the buffer is full; false when the generator fails (the
// buffer's contents are then unspecified). A length of 0 succeeds.
bool SystemRandomFill(void* buffer, size_t length);

// Test hook: while on, SystemRandomAvailable() and SystemRandomFill() fail
// as they would on a system without a generator. Process-wide.
void SetRandomFailureForTesting(bool fail);

}  // namespace platform

#endif  // PLATFORM_RANDOM_H_
