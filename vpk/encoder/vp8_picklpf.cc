/*
 * Finds the loop-filter level whose filtered luma has the least squared error against the source,
 * then filters the frame with it. Both searches redirect the frame to show to a scratch buffer, so
 * trials leave the unfiltered reconstruction untouched. The common state's filter level is both
 * input and output: the previous level seeds the search and the winner replaces it. The step
 * function then filters the real frame, extends its borders and updates the denoiser, in that
 * order.
 */
#include "vpk/encoder/vp8_picklpf.h"

#include <algorithm>
#include <cstring>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/encoder/vp8_denoiser.h"

namespace {

constexpr int kMaxFilterLevel = 63;

// Sum of the 16×16 MSE of |rows| macroblock rows from |first_row|.
int64_t LumaError(const vp8_frame_buffer& source, const vp8_frame_buffer& frame, int first_row,
                  int rows, int cols) {
  // The sum is 64-bit because one block of 256 squared 8-bit differences can reach 16,646,400, so
  // 130 such blocks would pass the signed 32-bit range.
  int64_t total = 0;
  for (int r = first_row; r < first_row + rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      uint32_t sse = 0;
      vp8_mse_16x16(source.y_buffer + r * 16 * source.y_stride + c * 16, source.y_stride,
                    frame.y_buffer + r * 16 * frame.y_stride + c * 16, frame.y_stride, &sse);
      total += sse;
    }
  }
  return total;
}

void CopyLumaRows(const vp8_frame_buffer& from, vp8_frame_buffer* to, int first, int count) {
  for (int r = first; r < first + count; ++r) {
    memcpy(to->y_buffer + static_cast<ptrdiff_t>(r) * to->y_stride,
           from.y_buffer + static_cast<ptrdiff_t>(r) * from.y_stride,
           static_cast<size_t>(from.y_width));
  }
}

// Points the frame to show at the search buffer for the scope of a search,
// with the sharpness of the frame type.
class SearchScope {
 public:
  // saved_ reads through cm_, so cm_ must stay declared first. The original pointer is captured
  // here before the body redirects it.
  explicit SearchScope(vp8_compressor* cpi) : cm_(&cpi->common), saved_(cm_->frame_to_show) {
    cm_->sharpness_level = cm_->frame_type == 0 ? 0 : std::min(cpi->oxcf.sharpness, 7);
    cm_->frame_to_show = &cpi->last_frame_uf;
  }
  // Only the pointer is put back. The sharpness stays set, so the final filter pass uses the value
  // the trials were measured with.
  ~SearchScope() { cm_->frame_to_show = saved_; }
  const vp8_frame_buffer& unfiltered() const { return *saved_; }

 private:
  vp8_common* cm_;
  vp8_frame_buffer* saved_;
};

}  // namespace

int vp8_min_filter_level(const vp8_compressor* cpi) {
  const vp8_common& cm = cpi->common;
  if ((cpi->source_alt_ref_active && cm.refresh_golden_frame && !cm.refresh_alt_ref_frame) ||
      cm.base_qindex <= 6) {
    return 0;
  }
  if (cm.base_qindex <= 16) return 1;
  // Indices 17 to 127 give a minimum of 2 to 15.
  return cm.base_qindex / 8;
}

void vp8_pick_filter_level_fast(const vp8_frame_buffer* source, vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  const int min_level = vp8_min_filter_level(cpi);
  SearchScope scope(cpi);
  const vp8_frame_buffer& unfiltered = scope.unfiltered();
  const int height = unfiltered.y_height;
  // A height of 720 has 45 macroblock rows, so n is 5. The band is luma rows 348 to 431, and the
  // error covers macroblock rows 22 to 26, which are luma rows 352 to 431. The 4 extra rows on top
  // are there because filtering the first edge also changes pixels above it.
  const int n = (height >> 4) / 8;
  const int band_first = (height >> 5) * 16 - 4;
  const int band_rows = std::min(n == 0 ? 20 : n * 16 + 4, height - band_first);
  const int first_mb_row = height >> 5;
  const int mb_rows = std::min(std::max(n, 1), cm->mb_rows - first_mb_row);
  auto error = [&](int level) {
    // Filtering works in place, so the band is restored before each trial; otherwise the levels
    // would pile up on each other.
    CopyLumaRows(unfiltered, &cpi->last_frame_uf, band_first, band_rows);
    vp8_loop_filter_frame_band(cm, &cpi->mb.e_mbd, level);
    return LumaError(*source, cpi->last_frame_uf, first_mb_row, std::max(mb_rows, 0),
                     cm->mb_cols);
  };
  const int start = std::clamp(cm->filter_level, min_level, kMaxFilterLevel);
  int best_level = start;
  int64_t best_error = error(start);
  // The step up from the start follows the last level filtered on the way
  // down: the start itself when the minimum left no lower level to try.
  int last_tried = start;
  int level = start - (1 + (start > 10));
  while (level >= min_level) {
    const int64_t e = error(level);
    last_tried = level;
    if (e >= best_error) break;
    best_error = e;
    best_level = level;
    level -= 1 + (level > 10);
  }
  if (best_level == start) {
    // A higher level must win by more than about 0.1%: with a best error of 1,024,000 it has to
    // come in below 1,023,000.
    best_error -= best_error >> 10;
    // From a start of 11, having tried 9 on the way down gives 12 here; having tried nothing lower
    // gives 13.
    level = start + 1 + (last_tried > 10);
    while (level < kMaxFilterLevel) {
      const int64_t e = error(level);
      if (e >= best_error) break;
      best_error = e - (e >> 10);
      best_level = level;
      level += 1 + (level > 10);
    }
  }
  cm->filter_level = std::clamp(best_level, min_level, kMaxFilterLevel);
}

void vp8_pick_filter_level_full(const vp8_frame_buffer* source, vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  const int min_level = vp8_min_filter_level(cpi);
  SearchScope scope(cpi);
  const vp8_frame_buffer& unfiltered = scope.unfiltered();
  int64_t errors[kMaxFilterLevel + 1];
  // Marks which entries of errors hold a value, so a level met again at a smaller step is not
  // filtered twice.
  bool tried[kMaxFilterLevel + 1] = {};
  auto error = [&](int level) {
    if (!tried[level]) {
      vp8_frame_buffer_copy_luma(&unfiltered, &cpi->last_frame_uf);
      vp8_loop_filter_frame_luma(cm, &cpi->mb.e_mbd, level);
      errors[level] = LumaError(*source, cpi->last_frame_uf, 0, cm->mb_rows, cm->mb_cols);
      tried[level] = true;
    }
    return errors[level];
  };
  int mid = std::clamp(cm->filter_level, min_level, kMaxFilterLevel);
  int step = mid >= 16 ? mid / 4 : 4;
  int best_level = mid;
  int64_t best_error = error(mid);
  int direction = 0;  // -1 down, 1 up
  // Each move strictly lowers the error and each failure halves the step, for example 10, 5, 2, 1,
  // 0, so the loop ends.
  while (step > 0) {
    const int high = std::min(mid + step, kMaxFilterLevel);
    const int low = std::max(mid - step, min_level);
    // After a move only the same direction is tried, since the other side is where the search came
    // from.
    if (direction <= 0 && low != mid) {
      const int64_t e = error(low);
      if (e < best_error) {
        best_error = e;
        best_level = low;
      }
    }
    if (direction >= 0 && high != mid) {
      const int64_t e = error(high);
      if (e < best_error) {
        best_error = e;
        best_level = high;
      }
    }
    if (best_level == mid) {
      step /= 2;
      direction = 0;
    } else {
      direction = best_level > mid ? 1 : -1;
      mid = best_level;
    }
  }
  cm->filter_level = best_level;
}

void vp8_loop_filter_step(vp8_compressor* cpi, void (*level_chosen)(vp8_compressor*)) {
  vp8_common* cm = &cpi->common;
  if (cm->no_lpf) {
    cm->filter_level = 0;
  } else if (cpi->sf.full_filter_search) {
    vp8_pick_filter_level_full(cpi->source, cpi);
  } else {
    vp8_pick_filter_level_fast(cpi->source, cpi);
  }
  // The callback runs before any filtering, and also when the level is 0.
  if (level_chosen != nullptr) level_chosen(cpi);
  if (cm->filter_level > 0) vp8_loop_filter_frame(cm, &cpi->mb.e_mbd, cm->frame_type);
  vp8_frame_buffer_extend_borders(cm->frame_to_show);
  vp8_denoiser_update_after_frame(cpi);
}
