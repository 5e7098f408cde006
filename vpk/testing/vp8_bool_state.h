// Where a boolean decoder stands in its data, as one value for tests to
// compare and print.

#ifndef VPK_TESTING_VP8_BOOL_STATE_H_
#define VPK_TESTING_VP8_BOOL_STATE_H_

#include <cstdint>
#include <tuple>

#include "vpk/core/vp8_bool_decoder.h"

namespace vpk_testing {

// The next byte to read (as an address), the window, its count and the range.
inline std::tuple<uintptr_t, uint64_t, int32_t, uint32_t> BoolState(const vp8_bool_decoder& d) {
  return {reinterpret_cast<uintptr_t>(d.next), d.value, d.count, d.range};
}

}  // namespace vpk_testing

#endif  // VPK_TESTING_VP8_BOOL_STATE_H_
