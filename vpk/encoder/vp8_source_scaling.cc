/*
 * Turns scaling modes into ratios and coded sizes, resizes a source picture by those ratios, and
 * moves the requested modes with the rate buffer. The buffer step changes only the modes held in
 * the compressor, while the resize reads those in the common state, so a new request does not
 * reach the resize until it is copied there.
 */
#include "vpk/encoder/vp8_source_scaling.h"

#include <algorithm>

#include "vpk/core/vp8_error.h"
#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/dsp/vp8_resize.h"

namespace {

// Temporary lines of the resizer: nine for a vertical one half, else
// eleven.
int TempLines(int vert_mode) { return vert_mode == 3 ? 9 : 11; }

}  // namespace

void vp8_scale_mode_ratio(int mode, int* numerator, int* denominator) {
  switch (mode) {
    case 1: *numerator = 4; *denominator = 5; break;
    case 2: *numerator = 3; *denominator = 5; break;
    case 3: *numerator = 1; *denominator = 2; break;
    default: *numerator = 1; *denominator = 1; break;
  }
}

int vp8_scaled_size(int size, int mode) {
  int num = 1, den = 1;
  // Out-of-range modes are clamped here, so 4 counts as 3 and gives one half, while the ratio
  // function alone gives 1/1 for it.
  vp8_scale_mode_ratio(std::clamp(mode, 0, 3), &num, &den);
  // Rounds up: 48 under mode 1 is (192 + 4) / 5 = 39.
  return (size * num + den - 1) / den;
}

void vp8_scale_source(vp8_compressor* cpi, const vp8_frame_buffer* frame) {
  vp8_common* cm = &cpi->common;
  if (cm->horiz_scale == 0 && cm->vert_scale == 0) {
    // No copy is made: the source points at the caller's frame, which must outlive its use.
    cpi->source = frame;
    return;
  }
  int h_num = 1, h_den = 1, v_num = 1, v_den = 1;
  vp8_scale_mode_ratio(cm->horiz_scale, &h_num, &h_den);
  vp8_scale_mode_ratio(cm->vert_scale, &v_num, &v_den);
  vp8_resize_temp temp;
  temp.buffer = cm->temp_scale_frame.y_buffer;
  temp.stride = cm->temp_scale_frame.y_stride;
  temp.lines = std::min(TempLines(cm->vert_scale), cm->temp_scale_frame.y_height);
  if (vp8_resize_frame(frame, &cpi->scaled_source, temp, h_den, h_num, v_den, v_num, 0) != 0) {
    vp8_raise_error(&cm->error, VPK_STATUS_ERROR, "Failed to scale the source frame");
  }
  vp8_frame_buffer_extend_borders(&cpi->scaled_source);
  cpi->source = &cpi->scaled_source;
}

void vp8_resample_by_buffer(vp8_compressor* cpi) {
  const vp8_encoder_settings& o = cpi->oxcf;
  if (!o.allow_spatial_resampling || o.end_usage != 0) return;
  const int64_t optimal = cpi->optimal_buffer_level;
  const int64_t level = cpi->buffer_level;
  // Both comparisons are strict: with an optimal level of 1000 and a mark of 30, level 299 shrinks
  // the picture and 300 does not.
  if (level < o.resample_down_water_mark * optimal / 100) {
    cpi->horiz_scale = std::min(cpi->horiz_scale + 1, 3);
    cpi->vert_scale = std::min(cpi->vert_scale + 1, 3);
  } else if (level > o.resample_up_water_mark * optimal / 100) {
    cpi->horiz_scale = std::max(cpi->horiz_scale - 1, 0);
    cpi->vert_scale = std::max(cpi->vert_scale - 1, 0);
  }
}
