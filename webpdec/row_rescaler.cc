// Fixed-point row rescaling.
#include "webpdec/row_rescaler.h"

#include <cstring>

namespace webpdec {

namespace {

constexpr int kFixBits = 30;
constexpr uint64_t kFixOne = uint64_t{1} << kFixBits;
constexpr uint64_t kFixHalf = uint64_t{1} << (kFixBits - 1);

// (a * b + half) >> 30 in 64 bits.
int32_t FixedMul(int64_t a, uint64_t b) {
  return static_cast<int32_t>((a * static_cast<int64_t>(b) + static_cast<int64_t>(kFixHalf)) >>
                              kFixBits);
}

void ImportChannel(RowRescaler* r, const uint8_t* src, int channel) {
  const int step = r->channels;
  const int end = r->dst_width * step;
  int x_in = channel;
  if (!r->enlarging) {
    int accum = 0;
    int64_t sum = 0;
    for (int x_out = channel; x_out < end; x_out += step) {
      accum += r->x_add;
      for (; accum > 0; accum -= r->x_sub) {
        sum += src[x_in];
        x_in += step;
      }
      // The sample that straddles the output sample's edge: its share beyond
      // the edge goes to the next output sample.
      const int64_t base = x_in < r->src_width * step ? src[x_in] : 0;
      const int64_t frac = base * (-accum);
      x_in += step;
      r->frac_row[x_out] = static_cast<int32_t>((sum + base) * r->x_sub - frac);
      sum = FixedMul(frac, r->x_scale);
    }
  } else {
    int accum = 0;
    int left = src[channel], right = src[channel];
    for (int x_out = channel; x_out < end; x_out += step) {
      if (accum < 0) {
        left = right;
        x_in += step;
        right = src[x_in];
        accum += r->x_add;
      }
      r->frac_row[x_out] = right * r->x_add + (left - right) * accum;
      accum -= r->x_sub;
    }
  }
}

}  // namespace

void InitRowRescaler(RowRescaler* r, int src_width, int src_height, uint8_t* dst, int dst_width,
                     int dst_height, int dst_stride, int channels, int x_add, int x_sub, int y_add,
                     int y_sub, int32_t* work) {
  r->enlarging = src_width < dst_width;
  r->channels = channels;
  r->x_add = r->enlarging ? x_sub - 1 : x_add - x_sub;
  r->x_sub = r->enlarging ? x_add - 1 : x_sub;
  r->y_accum = y_add;
  r->y_add = y_add;
  r->y_sub = y_sub;
  r->x_scale = static_cast<uint32_t>(kFixOne / static_cast<uint64_t>(x_sub));
  r->y_scale = static_cast<uint32_t>(kFixOne / static_cast<uint64_t>(y_sub));
  // A row's samples come out multiplied by the source width when shrinking
  // and by the derived horizontal add when enlarging; the combined scale
  // undoes that and the vertical sum. Enlarging divides by that derived add
  // (x_sub - 1), where it could divide by x_sub itself: every sample would
  // then come out darker by a factor (x_sub - 1) / x_sub, white below 255.
  const uint64_t x_norm =
      r->enlarging ? static_cast<uint64_t>(r->x_add) : static_cast<uint64_t>(x_add);
  r->combined_scale = (static_cast<uint64_t>(dst_height) << kFixBits) /
                      (static_cast<uint64_t>(src_height) * x_norm);
  r->src_width = src_width;
  r->src_height = src_height;
  r->dst_width = dst_width;
  r->dst_height = dst_height;
  r->dst = dst;
  r->dst_stride = dst_stride;
  r->accum_row = work;
  r->frac_row = work + static_cast<size_t>(dst_width) * channels;
  memset(work, 0, 2 * static_cast<size_t>(dst_width) * channels * sizeof(*work));
}

int RescalerImport(RowRescaler* r, int rows, const uint8_t* src, int src_stride) {
  int taken = 0;
  const int n = r->dst_width * r->channels;
  while (taken < rows && r->y_accum > 0) {
    for (int c = 0; c < r->channels; ++c) ImportChannel(r, src, c);
    for (int i = 0; i < n; ++i) r->accum_row[i] += r->frac_row[i];
    r->y_accum -= r->y_sub;
    src += src_stride;
    ++taken;
  }
  return taken;
}

int RescalerExportRow(RowRescaler* r) {
  if (r->y_accum > 0) return 0;
  const uint64_t y_scale = static_cast<uint64_t>(r->y_scale) * static_cast<uint64_t>(-r->y_accum);
  const int n = r->dst_width * r->channels;
  for (int i = 0; i < n; ++i) {
    const int32_t frac = FixedMul(r->frac_row[i], y_scale);
    const int32_t v = FixedMul(static_cast<int64_t>(r->accum_row[i]) - frac, r->combined_scale);
    r->dst[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    r->accum_row[i] = frac;
  }
  r->y_accum += r->y_add;
  r->dst += r->dst_stride;
  return 1;
}

int RescalerExport(RowRescaler* r) {
  int written = 0;
  while (RescalerHasPendingOutput(r)) written += RescalerExportRow(r);
  return written;
}

}  // namespace webpdec
