// The row rescaler: area averaging when shrinking, bilinear when enlarging,
// over 8-bit samples of one or more interleaved channels, in 30-bit fixed
// point. Rows go in by import and come out by export as soon as they are
// complete.

#ifndef WEBPDEC_ROW_RESCALER_H_
#define WEBPDEC_ROW_RESCALER_H_

#include <cstdint>

namespace webpdec {

struct RowRescaler {
  int32_t enlarging;
  int32_t channels;
  uint32_t y_scale, x_scale;
  uint64_t combined_scale;
  int32_t y_accum;
  int32_t y_add, y_sub;
  int32_t x_add, x_sub;
  int32_t src_width, src_height;
  int32_t dst_width, dst_height;
  uint8_t* dst;
  int32_t dst_stride;
  int32_t* accum_row;  // dst_width * channels values
  int32_t* frac_row;   // as many again, after the first
};

// |work| holds 2 * dst_width * channels values.
void InitRowRescaler(RowRescaler* r, int src_width, int src_height, uint8_t* dst, int dst_width,
                     int dst_height, int dst_stride, int channels, int x_add, int x_sub, int y_add,
                     int y_sub, int32_t* work);
// Takes up to |rows| rows from |src| while the next output row is not
// complete; returns the rows taken.
int RescalerImport(RowRescaler* r, int rows, const uint8_t* src, int src_stride);
// Writes every complete output row; returns how many.
int RescalerExport(RowRescaler* r);
// One complete output row, or nothing (returns 0).
int RescalerExportRow(RowRescaler* r);
inline bool RescalerHasPendingOutput(const RowRescaler* r) { return r->y_accum <= 0; }

}  // namespace webpdec

#endif  // WEBPDEC_ROW_RESCALER_H_
