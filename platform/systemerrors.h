#ifndef PLATFORM_SYSTEMERRORS_H_
#define PLATFORM_SYSTEMERRORS_H_

#include <cstdint>

namespace platform {

// System error values that both the window calls (LastWindowError) and the
// registry calls (their results) use: one definition, so that code using
// both sees one name. They are small non-negative constants and compare
// cleanly with either call's type.
inline constexpr int32_t ERROR_SUCCESS = 0;
inline constexpr int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr int32_t ERROR_INVALID_PARAMETER = 87;

}  // namespace platform

#endif  // PLATFORM_SYSTEMERRORS_H_
