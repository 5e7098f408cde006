// Fixed-width integer names of the face-analysis library.
#ifndef TARSEL_COMMON_ERT_TYPES_H_
#define TARSEL_COMMON_ERT_TYPES_H_

#include <cstdint>

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

#endif  // TARSEL_COMMON_ERT_TYPES_H_
