/*
 * Writes status and detail before throwing, so both outlast the unwind and a record that is not
 * armed still holds them on return.
 */
#include "vpk/core/vp8_error.h"

#include <cstdarg>
#include <cstdio>

void vp8_raise_error(vp8_error_info* info, int status, const char* format, ...) {
  info->status = status;
  info->has_detail = 0;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    vsnprintf(info->detail, sizeof(info->detail), format, args);
    va_end(args);
    info->has_detail = 1;
  }
  if (info->armed) {
    throw vp8_raised_error{status};
  }
}
