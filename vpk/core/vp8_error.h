// The error record of an encoder or decoder instance and the raise
// operation. An entry point that arms the record (instance creation, coding
// or decoding a frame) runs its work through vp8_run_guarded: a raise then
// unwinds to it, and the entry point cleans up and returns the status. A
// raise on a record that is not armed only records the status and returns.
// No raised error ever leaves the library.
#ifndef VPK_VP8_ERROR_H_
#define VPK_VP8_ERROR_H_

#include <utility>

// Status codes of the codec.
enum vpk_status {
  VPK_STATUS_OK = 0,
  VPK_STATUS_ERROR = 1,
  VPK_STATUS_NO_MEMORY = 2,
  VPK_STATUS_ABI_MISMATCH = 3,
  VPK_STATUS_INCAPABLE = 4,
  VPK_STATUS_BAD_BITSTREAM = 5,
  VPK_STATUS_NO_FEATURE = 6,
  VPK_STATUS_CORRUPT_FRAME = 7,
  VPK_STATUS_BAD_PARAM = 8,
  VPK_STATUS_LIST_END = 9
};

constexpr int kVp8ErrorDetailSize = 80;

struct vp8_error_info {
  int status = VPK_STATUS_OK;
  int has_detail = 0;
  char detail[kVp8ErrorDetailSize] = {};  // at most 79 characters
  int armed = 0;
};

// Sets the status; with a format, writes the detail text (truncated to 79
// characters) and sets the detail flag, else clears it. When the record is
// armed, control returns to the guarded entry point.
void vp8_raise_error(vp8_error_info* info, int status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// What an armed raise unwinds with; caught only by vp8_run_guarded.
struct vp8_raised_error {
  int status;
};

// Arms |info|, runs |work| and disarms. Returns VPK_STATUS_OK when |work|
// finished, else the raised status (the entry point then cleans up).
template <typename Work>
int vp8_run_guarded(vp8_error_info* info, Work&& work) {
  info->armed = 1;
  try {
    std::forward<Work>(work)();
  } catch (const vp8_raised_error& raised) {
    info->armed = 0;
    return raised.status;
  }
  info->armed = 0;
  return VPK_STATUS_OK;
}

#endif  // VPK_VP8_ERROR_H_
