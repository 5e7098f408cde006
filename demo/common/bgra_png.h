// Saves 32-bit pixels (bytes B, G, R, A in memory) as an 8-bit RGB PNG, for
// the checks that read back what a program drew.
#ifndef DEMO_COMMON_BGRA_PNG_H_
#define DEMO_COMMON_BGRA_PNG_H_

#include <cstdint>
#include <string>

namespace demo {

// Writes |height| rows of |width| pixels, |stride| bytes apart, to |path|.
// The rows go unfiltered and quickly compressed: a checker's own decoder
// then reads them without a per-byte loop, and saving keeps up with a call.
// False when the file cannot be written whole.
bool WriteBgraPng(const std::string& path, const uint8_t* bgra, uint32_t width, uint32_t height,
                  uint32_t stride);

}  // namespace demo

#endif  // DEMO_COMMON_BGRA_PNG_H_
