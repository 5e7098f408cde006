/*
 * Derives the encoder's search and coding choices from the compressor speed and the speed value.
 * Both are first folded into one continuous speed, which looks up a threshold and a check
 * frequency per mode slot in step tables. Real-time coding then overrides features one speed level
 * after another and, at high speeds, replaces some thresholds with one taken from the error
 * histogram. Last, the finished features select the function pointers, search sites and quantizer
 * tables, so that part has to stay behind the overrides.
 */
#include "vpk/encoder/vp8_speed_features.h"

#include <algorithm>
#include <climits>

#include "vpk/dsp/vp8_mcomp.h"
#include "vpk/encoder/vp8_quantize.h"

namespace {

// Ends each step table as its last limit. As a value, it is the largest threshold a slot can get.
constexpr int kMax = INT_MAX;

// Threshold step tables by mode slot groups.
constexpr int kThreshNear[] = {0, 3, 1500, 4, 2000, 7, 1000, 9, 2000, kMax};
// Pairs of a value and the speed at which it stops applying. At 7 the limits 3, 4 and 7 are
// passed, which gives 1000; from 14 on the value is kMax.
constexpr int kThreshVH[] = {1000, 3, 1500, 4, 2000, 7, 1000, 8, 2000, 14, kMax, kMax};
constexpr int kThreshTM[] = {1000, 3, 1500, 4, 2000, 7, 0, 8, 1000, 9, 2000, 14, kMax, kMax};
constexpr int kThreshNew1[] = {1000, 3, 2000, kMax};
constexpr int kThreshNew23[] = {1000, 3, 2000, 4, 2500, 6, 4000, 7, 2000, 9, 2500, 12, 4000, kMax};
constexpr int kThreshSplit1[] = {2500, 1,     1700, 3, 10000, 4,  25000, 5,   kMax,
                                 7,    5000,  8,    10000, 9,  25000, 10, kMax, kMax};
constexpr int kThreshSplit23[] = {5000, 1,     4500, 3, 20000, 4,  50000, 5,   kMax,
                                  7,    10000, 8,    20000, 9,  50000, 10, kMax, kMax};
constexpr int kThreshB[] = {2000, 1, 2500, 3, 5000, 4, 7500, 7, 2500, 8, 5000, 13, kMax, kMax};

constexpr int kFreqNear[] = {0, 17, 2, 18, 4, 19, 8, kMax};
constexpr int kFreqNear89[] = {0, 6, 2, 7, 0, 10, 2, 17, 4, 18, 8, 19, 16, kMax};
constexpr int kFreqIntra[] = {0, 6, 2, 7, 0, 10, 2, 12, 4, kMax};
constexpr int kFreqNew23[] = {0, 6, 4, 7, 0, 10, 4, 17, 8, 18, 16, 19, 32, kMax};
constexpr int kFreqSplit1[] = {0, 3, 2, 4, 7, 8, 2, 9, 7, kMax};
constexpr int kFreqSplit23[] = {0, 2, 2, 3, 4, 4, 15, 8, 4, 9, 15, kMax};

// Starts at 1 even with no flag set, so the result runs from 1 to 4, and a count above 3 means
// that all three flag bits are set.
int ReferenceCount(int flags) {
  return 1 + ((flags & 1) ? 1 : 0) + ((flags & 2) ? 1 : 0) + ((flags & 4) ? 1 : 0);
}

}  // namespace

// For speeds of 0 and up the ranges do not overlap: 0 for best quality, 1 to 6 for compressor
// speeds other than 0 and 2, and 7 upwards in real time. One table can thus serve them all.
int vp8_continuous_speed(int compressor_speed, int speed) {
  if (compressor_speed == 0) return 0;
  if (compressor_speed == 2) return speed + 7;
  return std::min(speed, 5) + 1;
}

int vp8_step_table_value(const int* table, int s) {
  int k = 0;
  while (table[2 * k + 1] != kMax && table[2 * k + 1] <= s) ++k;
  return table[2 * k];
}

int vp8_histogram_threshold(const unsigned bins[1024], int macroblocks, int speed,
                            int encode_breakout) {
  // Bins are 128 wide. With a breakout of 2000 or less the first 15 bins are left out of both the
  // sum and the goal.
  const int skip = std::max(encode_breakout, 2000) / 128;
  int64_t skipped = 0;
  for (int i = 0; i < skip && i < 1024; ++i) skipped += bins[i];
  // Kept in tenths to avoid a fraction: at speed 8 with 100 macroblocks, 20 of them skipped, the
  // goal is 160, so the scan stops once 16 are counted. Stopping at bin 30 returns 29 * 128 =
  // 3712.
  const int64_t goal = static_cast<int64_t>(speed - 6) * (macroblocks - skipped);
  int64_t sum = 0;
  int i = skip;
  for (; i < 1024; ++i) {
    sum += bins[i];
    if (10 * sum >= goal) break;
  }
  return std::max((i - 1) * 128, 2000);
}

void vp8_compressor_set_speed_features(vp8_compressor* cpi) {
  vp8_speed_features* sf = &cpi->sf;
  // Read before the features are reset below, so that a change of quantizer can be noticed later.
  const int previous_improved_quant = sf->improved_quant;
  for (int i = 0; i < 20; ++i) {
    cpi->mode_check_freq[i] = 0;
    cpi->mode_test_hit_counts[i].store(0, std::memory_order_relaxed);
  }
  cpi->mbs_tested_so_far.store(0, std::memory_order_relaxed);
  *sf = vp8_speed_features{};
  const int refs = ReferenceCount(cpi->ref_frame_flags);
  const int s = vp8_continuous_speed(cpi->compressor_speed, cpi->speed);

  auto set = [sf, s](std::initializer_list<int> slots, const int* table) {
    for (int slot : slots) sf->thresh_mult[slot] = vp8_step_table_value(table, s);
  };
  for (int slot : {0, 1, 2, 3}) sf->thresh_mult[slot] = 0;
  set({4, 5, 6, 7, 8, 9}, kThreshNear);
  set({10, 11}, kThreshVH);
  set({12}, kThreshTM);
  set({13}, kThreshNew1);
  set({14, 15}, kThreshNew23);
  set({16}, kThreshSplit1);
  set({17, 18}, kThreshSplit23);
  set({19}, kThreshB);
  auto freq = [cpi, s](std::initializer_list<int> slots, const int* table) {
    for (int slot : slots) cpi->mode_check_freq[slot] = vp8_step_table_value(table, s);
  };
  freq({4, 5, 6, 7, 13}, kFreqNear);
  freq({8, 9}, kFreqNear89);
  freq({10, 11, 19}, kFreqIntra);
  freq({14, 15}, kFreqNew23);
  freq({16}, kFreqSplit1);
  freq({17, 18}, kFreqSplit23);

  vp8_common* cm = &cpi->common;
  // The levels build on each other, so their order matters. The full filter search, for instance,
  // is on up to speed 2, off at 3, on again at 4 and off from 5.
  if (cpi->compressor_speed == 2) {
    const int speed = cpi->speed;
    sf->optimize_coefficients = 0;
    sf->recode_loop = 0;
    sf->full_filter_search = 1;
    sf->iterative_sub_pixel = 1;
    sf->search_method = 1;
    if (speed > 0) {
      sf->improved_quant = 0;
      sf->improved_dct = 0;
      sf->use_fastquant_for_pick = 1;
      sf->no_skip_block4x4_search = 0;
      sf->first_step = 1;
    }
    if (speed > 2) sf->full_filter_search = 0;
    if (speed > 3) {
      sf->rd = 0;
      sf->full_filter_search = 1;
    }
    if (speed > 4) {
      sf->full_filter_search = 0;
      sf->search_method = 2;
      sf->iterative_sub_pixel = 0;
    }
    if (speed > 6) {
      // Replaces table values set above, for more slots the more references there are. A threshold
      // of 3000 gives slots 2 and 3 1500, and slots 14 and 15 6000.
      const int thr = vp8_histogram_threshold(cpi->error_histogram, cm->mbs, speed,
                                              cpi->encode_breakout);
      if (refs > 1) {
        sf->thresh_mult[13] = thr;
        sf->thresh_mult[2] = sf->thresh_mult[3] = thr >> 1;
      }
      if (refs > 2) {
        sf->thresh_mult[14] = thr << 1;
        sf->thresh_mult[5] = sf->thresh_mult[8] = thr;
      }
      if (refs > 3) {
        sf->thresh_mult[15] = thr << 1;
        sf->thresh_mult[7] = sf->thresh_mult[9] = thr;
      }
      sf->improved_mv_pred = 0;
    }
    if (speed > 8) sf->quarter_pixel_search = 0;
    cm->filter_type = (cpi->version != 0 || speed >= 14) ? 1 : 0;
    if (speed >= 15) sf->half_pixel_search = 0;
    // Must follow the threshold, which reads these bins. They are cleared at every real-time
    // speed, so the next call sees only what was counted since.
    for (unsigned& bin : cpi->error_histogram) bin = 0;
  }
  // Comes after the real-time choices so that it wins over them, and before the quantizer is
  // picked from improved_quant below.
  if (cpi->pass == 1) {
    sf->improved_quant = 0;
    sf->optimize_coefficients = 0;
    sf->improved_dct = 0;
  }
  vp8_macroblock* x = &cpi->mb;
  // The search sites are set up for this stride, so they must be redone when it changes. Search
  // method 2 leaves them as they are.
  const int stride = cm->frame_buffers[cm->last_fb_index].y_stride;
  if (sf->search_method == 1) {
    vp8_init_search_sites_8(x, stride);
  } else if (sf->search_method == 0) {
    vp8_init_search_sites_4(x, stride);
  }
  x->short_fdct4x4 = vp8_fdct_4x4;
  x->short_fdct8x4 = vp8_fdct_8x4;
  x->short_walsh4x4 = vp8_fwalsh_4x4;
  x->quantize_b = sf->improved_quant ? vp8_quantize_block : vp8_quantize_block_fast;
  // The tables are rebuilt only when the quantizer choice differs from the previous features or
  // from the one recorded at the last rebuild.
  if (sf->improved_quant != previous_improved_quant || cpi->improved_quant != sf->improved_quant) {
    cpi->improved_quant = sf->improved_quant;
    vp8_quantizer_tables_init(cpi);
  }
  // The first match wins. In real time the iterative search serves up to speed 4; from 9 the
  // quarter-pixel step is off, and from 15 the half-pixel step too, which leaves whole-pixel
  // vectors.
  if (cm->full_pixel) {
    cpi->find_fractional_mv_step = vp8_skip_subpixel_step;
  } else if (sf->iterative_sub_pixel) {
    cpi->find_fractional_mv_step = vp8_subpixel_search_iterative;
  } else if (sf->quarter_pixel_search) {
    cpi->find_fractional_mv_step = vp8_subpixel_search_step;
  } else if (sf->half_pixel_search) {
    cpi->find_fractional_mv_step = vp8_halfpixel_search_step;
  } else {
    cpi->find_fractional_mv_step = vp8_skip_subpixel_step;
  }
  x->optimize = sf->optimize_coefficients && cpi->pass != 1 ? 1 : 0;
  cpi->search_first_step = sf->first_step;
  cpi->max_search_steps = sf->max_step_search_steps;
}
