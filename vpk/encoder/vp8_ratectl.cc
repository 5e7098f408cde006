/*
 * Decides how many bits a frame may use and which quantiser index should meet that, then learns
 * from the size that came out. Picking the frame size sets the target and the worst active index,
 * the active-quality step narrows the index range, and choosing the quantiser scans that range
 * with a bit model scaled by a correction factor. After encoding, the correction factor, buffer
 * level and averages are updated for the next frame. With temporal layers, save and restore swap
 * this state in and out of the compressor per layer.
 */
#include "vpk/encoder/vp8_ratectl.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace {

// Bits per macroblock × 512 by quantiser index.
constexpr int kKeyFrameBitsPerMb[128] = {
    1125000, 900000, 750000, 642857, 562500, 500000, 450000, 450000, 409090, 375000, 346153,
    321428,  300000, 281250, 264705, 264705, 250000, 236842, 225000, 225000, 214285, 214285,
    204545,  204545, 195652, 195652, 187500, 180000, 180000, 173076, 166666, 160714, 155172,
    150000,  145161, 140625, 136363, 132352, 128571, 125000, 121621, 121621, 118421, 115384,
    112500,  109756, 107142, 104651, 102272, 100000, 97826,  97826,  95744,  93750,  91836,
    90000,   88235,  86538,  84905,  83333,  81818,  80357,  78947,  77586,  76271,  75000,
    73770,   72580,  71428,  70312,  69230,  68181,  67164,  66176,  65217,  64285,  63380,
    62500,   61643,  60810,  60000,  59210,  59210,  58441,  57692,  56962,  56250,  55555,
    54878,   54216,  53571,  52941,  52325,  51724,  51136,  50561,  49450,  48387,  47368,
    46875,   45918,  45000,  44554,  44117,  43269,  42452,  41666,  40909,  40178,  39473,
    38793,   38135,  36885,  36290,  35714,  35156,  34615,  34090,  33582,  33088,  32608,
    32142,   31468,  31034,  30405,  29801,  29220,  28662};
// Same scale as the key-frame table: index 0 means 712500 / 512, about 1391 bits per macroblock.
// Neither table rises with the index, which lets vp8_rc_choose_q stop at the first index that
// fits.
constexpr int kInterFrameBitsPerMb[128] = {
    712500, 570000, 475000, 407142, 356250, 316666, 285000, 259090, 237500, 219230, 203571,
    190000, 178125, 167647, 158333, 150000, 142500, 135714, 129545, 123913, 118750, 114000,
    109615, 105555, 101785, 98275,  95000,  91935,  89062,  86363,  83823,  81428,  79166,
    77027,  75000,  73076,  71250,  69512,  67857,  66279,  64772,  63333,  61956,  60638,
    59375,  58163,  57000,  55882,  54807,  53773,  52777,  51818,  50892,  50000,  49137,
    47500,  45967,  44531,  43181,  41911,  40714,  39583,  38513,  37500,  36538,  35625,
    34756,  33928,  33139,  32386,  31666,  30978,  30319,  29687,  29081,  28500,  27941,
    27403,  26886,  26388,  25909,  25446,  25000,  24568,  23949,  23360,  22800,  22265,
    21755,  21268,  20802,  20357,  19930,  19520,  19127,  18750,  18387,  18037,  17701,
    17378,  17065,  16764,  16473,  16101,  15745,  15405,  15079,  14766,  14467,  14179,
    13902,  13636,  13380,  13133,  12895,  12666,  12445,  12179,  11924,  11632,  11445,
    11220,  11003,  10795,  10594,  10401,  10215,  10035};

using QTable = std::array<int, 128>;

// A table from (value, repeat) runs.
constexpr QTable Runs(std::initializer_list<std::pair<int, int>> runs) {
  // Entries past the end of the runs stay 0, so the counts should add up to 128.
  QTable t{};
  int i = 0;
  for (const auto& [value, count] : runs) {
    for (int n = 0; n < count && i < 128; ++n) t[i++] = value;
  }
  return t;
}

// Best index to allow on a key frame, looked up by the active worst index: a worst index of 127
// allows down to 30.
constexpr QTable kKeyFrameMinQ = Runs({{0, 32}, {1, 8},  {2, 4},  {3, 8},  {4, 4},  {5, 6},
                                       {6, 4},  {7, 2},  {8, 4},  {9, 2},  {10, 4}, {11, 4},
                                       {12, 2}, {13, 4}, {14, 2}, {15, 4}, {16, 4}, {17, 2},
                                       {18, 4}, {19, 2}, {20, 4}, {21, 4}, {22, 2}, {23, 2},
                                       {24, 1}, {25, 2}, {26, 2}, {27, 1}, {28, 2}, {29, 1},
                                       {30, 1}});

constexpr QTable GoldenMinQ() {
  QTable t = Runs({{0, 4}, {1, 5}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3},
                   {9, 3}, {10, 3}, {11, 2}});
  // The runs above fill 38 entries, the doubled values 62 more, and the last two loops 18 and 10,
  // which is exactly 128. A change to one range has to be made up in another, or the writes run
  // past the table.
  int i = 38;
  for (int v = 12; v <= 42; ++v) {
    t[i++] = v;
    t[i++] = v;
  }
  for (int v = 43; v <= 60; ++v) t[i++] = v;
  for (int v = 62; v <= 80; v += 2) t[i++] = v;
  return t;
}
constexpr QTable kGoldenMinQ = GoldenMinQ();

constexpr int kInterMinQ[128] = {
    0,  0,  1,  1,  2,  3,  3,  4,  4,  5,  6,  6,  7,  8,  8,  9,  9,  10, 11, 11, 12, 13,
    13, 14, 15, 15, 16, 17, 17, 18, 19, 20, 20, 21, 22, 22, 23, 24, 24, 25, 26, 27, 27, 28,
    29, 30, 30, 31, 32, 33, 33, 34, 35, 36, 36, 37, 38, 39, 39, 40, 41, 42, 42, 43, 44, 45,
    46, 46, 47, 48, 49, 50, 50, 51, 52, 53, 54, 55, 55, 56, 57, 58, 59, 60, 60, 61, 62, 63,
    64, 65, 66, 67, 67, 68, 69, 70, 71, 72, 73, 74, 75, 75, 76, 77, 78, 79, 80, 81, 82, 83,
    84, 85, 86, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100};

constexpr QTable KeyBoost() {
  QTable t{};
  // Percentages: the boost is multiplied by 1.28 at index 0 and by 2.2 from index 112 on.
  for (int i = 0; i < 72; ++i) t[i] = 128 + i;
  constexpr int kMid[40] = {200, 200, 201, 201, 202, 203, 203, 203, 204, 204, 205, 205, 206, 206,
                            207, 207, 208, 208, 209, 209, 210, 210, 211, 211, 212, 212, 213, 213,
                            214, 214, 215, 215, 216, 216, 217, 217, 218, 218, 219, 219};
  for (int i = 0; i < 40; ++i) t[72 + i] = kMid[i];
  for (int i = 112; i < 128; ++i) t[i] = 220;
  return t;
}
constexpr QTable kKeyFrameBoost = KeyBoost();

constexpr QTable GoldenBoost() {
  QTable t{};
  for (int i = 0; i <= 8; ++i) t[i] = 80 + 2 * i;
  for (int i = 9; i <= 96; ++i) t[i] = 97 + (i - 9);
  constexpr int kHigh[31] = {184, 185, 185, 186, 186, 187, 187, 188, 188, 189, 189,
                             190, 190, 191, 191, 192, 192, 193, 193, 194, 194, 194,
                             194, 195, 195, 196, 196, 197, 197, 198, 198};
  // The three ranges cover indices 0 to 8, 9 to 96 and 97 to 127, so each entry is set once.
  for (int i = 0; i < 31; ++i) t[97 + i] = kHigh[i];
  return t;
}
constexpr QTable kGoldenBoost = GoldenBoost();

constexpr QTable GoldenBoostLimit() {
  QTable t{};
  // Rises from 150 to 310 by index 32, then in tens from 320 to 600 at index 61, and stays there.
  for (int i = 0; i <= 32; ++i) t[i] = 150 + 5 * i;
  for (int i = 33; i <= 61; ++i) t[i] = 320 + 10 * (i - 33);
  for (int i = 62; i < 128; ++i) t[i] = 600;
  return t;
}
constexpr QTable kGoldenBoostLimit = GoldenBoostLimit();

// By golden usage percent 0..100.
constexpr int GoldenUsageBoost(int pct) {
  constexpr int kLow[26] = {100, 115, 130, 145, 160, 175, 190, 200, 210, 220, 230, 240, 260,
                            270, 280, 290, 300, 310, 320, 330, 340, 350, 360, 370, 380, 390};
  return pct < 26 ? kLow[pct] : 400;
}
constexpr int GoldenInterval(int pct) {
  return pct <= 30 ? 7 : pct <= 50 ? 8 : pct <= 70 ? 9 : pct <= 90 ? 10 : 11;
}
// By intra percent, capped at 14.
constexpr int kIntraUsageBoost[15] = {125, 120, 115, 110, 105, 100, 95, 85,
                                      80,  75,  70,  65,  60,  55,  50};

// Values of end_usage that get their own rules; another value takes the default branches.
constexpr int kStreaming = 0;
constexpr int kConstrainedQuality = 2;

bool IsKey(const vp8_compressor& cpi) { return cpi.common.frame_type == 0; }
bool RefreshesGoldenOrAlt(const vp8_compressor& cpi) {
  return cpi.common.refresh_golden_frame || cpi.common.refresh_alt_ref_frame;
}

// Returns a pointer so that the factor read when choosing the quantiser is the one corrected
// afterwards. That holds only while the frame type and refresh flags stay the same between the two
// calls.
double* CorrectionFactor(vp8_compressor* cpi) {
  if (IsKey(*cpi)) return &cpi->key_frame_rate_correction_factor;
  if (RefreshesGoldenOrAlt(*cpi)) return &cpi->gf_rate_correction_factor;
  return &cpi->rate_correction_factor;
}

int BitsPerMb(bool key, int index) {
  return key ? kKeyFrameBitsPerMb[index] : kInterFrameBitsPerMb[index];
}

// Golden and alt-ref share of the recent reference use in percent, at
// least the golden-active share.
int GoldenUsage(const vp8_compressor& cpi) {
  const int* usage = cpi.recent_ref_frame_usage;
  const int all = usage[0] + usage[1] + usage[2] + usage[3];
  // Counts of 10, 70, 15 and 5 give 20%. With 30 of 99 macroblocks golden-active the line below
  // raises that to 30%. No recorded use at all counts as 0.
  int pct = all > 0 ? (usage[2] + usage[3]) * 100 / all : 0;
  const int mbs = std::max(1, cpi.common.mbs);
  pct = std::max(pct, cpi.gf_active_count * 100 / mbs);
  return std::clamp(pct, 0, 100);
}

void KeyFrameTarget(vp8_compressor* cpi) {
  const int64_t bandwidth = cpi->oxcf.target_bandwidth;
  if (cpi->common.current_video_frame == 0) {
    // The first frame has no history to go by, so it gets half the starting buffer, but at most
    // one and a half seconds' worth of bandwidth.
    cpi->this_frame_target =
        static_cast<int>(std::min<int64_t>(cpi->starting_buffer_level / 2, bandwidth * 3 / 2));
  } else {
    const int q = (cpi->frame_flags & 1) ? cpi->avg_frame_qindex : cpi->ni_av_qi;
    const double rate = cpi->output_framerate;
    int boost = cpi->oxcf.number_of_layers > 1
                    ? 24
                    : std::max(24, static_cast<int>(2 * rate - 16));
    // At 30 frames per second the base boost is 44; index 50 scales it by 178% to 78, and the
    // target becomes (16 + 78) / 16, almost 5.9 times the frame bandwidth.
    boost = boost * kKeyFrameBoost[std::clamp(q, 0, 127)] / 100;
    // A key frame soon after the last one gets less: 5 frames after it at 30 per second, 78 * 5 /
    // 15 = 26.
    if (cpi->frames_since_key < rate / 2) {
      boost = static_cast<int>(boost * cpi->frames_since_key / (rate / 2));
    }
    // The floor of 16 means at least twice the per-frame bandwidth, before the cap below.
    boost = std::max(boost, 16);
    cpi->this_frame_target = ((16 + boost) * cpi->per_frame_bandwidth) >> 4;
  }
  // A maximum of 0 means no cap; otherwise it is a percentage of the per-frame bandwidth.
  if (cpi->oxcf.max_intra_bitrate_pct != 0) {
    const unsigned cap =
        static_cast<unsigned>(cpi->per_frame_bandwidth) * cpi->oxcf.max_intra_bitrate_pct / 100;
    if (static_cast<unsigned>(cpi->this_frame_target) > cap) {
      cpi->this_frame_target = static_cast<int>(cap);
    }
  }
  cpi->active_worst_quality = cpi->worst_quality;
}

// The golden boost and the frames until the next golden refresh.
void GoldenBoostAndInterval(vp8_compressor* cpi) {
  const int q = std::clamp(cpi->last_q[1], 0, 127);
  const int usage = GoldenUsage(*cpi);
  // With index 50, 5% intra and 20% golden use, the boost is 138 * 100 / 100 = 138, then 138 * 340
  // / 100 = 469, under the limit of 490 for that index.
  int boost = kGoldenBoost[q] * kIntraUsageBoost[std::clamp(cpi->percent_intra, 0, 14)] / 100;
  boost = boost * GoldenUsageBoost(usage) / 100;
  if (cpi->compressor_speed == 2 && !cpi->sf.recode_loop) boost /= 2;
  if (boost > kGoldenBoostLimit[q]) {
    boost = kGoldenBoostLimit[q];
  } else if (boost < 110) {
    boost = 110;
  }
  cpi->last_boost = boost;
  int due = cpi->baseline_gf_interval;
  due += (boost > 750) + (boost > 1000) + (boost > 1250) + (boost >= 1500);
  // Heavier golden use stretches the interval: 60% asks for at least 9 frames. The configured
  // maximum is applied last and wins.
  due = std::max(due, GoldenInterval(usage));
  cpi->frames_till_gf_update_due = std::min(due, cpi->max_gf_interval);
  cpi->source_alt_ref_pending = 0;
}

void InterFrameTarget(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  // The layer's frame size takes the place of the compressor's value for the length of this
  // function, and the last line puts it back. An early return in between would leave the layer's
  // value behind.
  const int per_frame_bandwidth = cpi->per_frame_bandwidth;
  if (cpi->current_layer > 0) {
    cpi->per_frame_bandwidth =
        cpi->layer_context[std::min<unsigned>(cpi->current_layer, kVp8MaxLayers - 1)]
            .avg_frame_size_for_layer;
  }
  const int min_target = std::max(0, cpi->per_frame_bandwidth / 4);
  // An alt-ref frame outside layered coding keeps the target it came with; only the floor after
  // this block applies to it.
  if (!(cm->refresh_alt_ref_frame && cpi->oxcf.number_of_layers <= 1)) {
    int target = cpi->per_frame_bandwidth;
    if (cpi->kf_overspend_bits > 0) {
      // Earlier key-frame overspend is paid back in instalments, never below a quarter of the
      // bandwidth. With bandwidth 10000, an instalment of 3000 and 50000 owed, the target becomes
      // 7000 and 47000 remains. Golden overspend then takes what room is left above the floor.
      const int adjust = std::min({cpi->kf_bitrate_adjustment, cpi->kf_overspend_bits,
                                   cpi->per_frame_bandwidth - min_target});
      cpi->kf_overspend_bits -= adjust;
      target = std::max(cpi->per_frame_bandwidth - adjust, min_target);
    }
    if (cpi->gf_overspend_bits > 0 && target > min_target) {
      const int adjust =
          std::min({cpi->non_gf_bitrate_adjustment, cpi->gf_overspend_bits, target - min_target});
      cpi->gf_overspend_bits -= adjust;
      target -= adjust;
    }
    if (cpi->last_boost > 150 && cpi->frames_till_gf_update_due > 0 &&
        cpi->current_gf_interval >= 8) {
      // A boost of 400 gives 300 >> 5 = 9 percent; the share stops growing at 10.
      const int pct = std::min((cpi->last_boost - 100) >> 5, 10);
      const int adjust = std::min(target * pct / 100, target - min_target);
      if (cpi->frames_since_golden == cpi->current_gf_interval >> 1) {
        // The frame halfway through the golden interval receives what the others give up: with an
        // interval of 10 and 200 bits each, it gains 1800.
        target += (cpi->current_gf_interval - 1) * adjust;
      } else {
        target -= adjust;
      }
    }
    cpi->this_frame_target = target;
  }
  cpi->this_frame_target = std::max(cpi->this_frame_target, min_target);
  // Kept apart from the final target because the golden branch below budgets its whole section
  // from this figure, before the buffer corrections.
  if (!cm->refresh_alt_ref_frame) cpi->inter_frame_target = cpi->this_frame_target;

  const int end_usage = cpi->oxcf.end_usage;
  const int64_t optimal = cpi->optimal_buffer_level;
  const bool enough_inter = cpi->auto_worst_q && cpi->ni_frames > 150;
  if (cpi->buffered_mode) {
    // The added 1 keeps the divisor above zero when the optimal level is tiny.
    const int64_t one_percent = 1 + optimal / 100;
    const int64_t total_bits = cpi->total_byte_count * 8;
    if (cpi->buffer_level < optimal || cpi->bits_off_target < optimal) {
      int64_t pct = 0;
      if (end_usage == kStreaming && cpi->buffer_level < optimal) {
        pct = (optimal - cpi->buffer_level) / one_percent;
      } else if (cpi->bits_off_target < 0 && total_bits > 0) {
        pct = 100 * -cpi->bits_off_target / total_bits;
      }
      pct = std::clamp<int64_t>(pct, 0, cpi->oxcf.under_shoot_pct);
      // Dividing by 200 applies half of the percentage. With an optimal level of 500000 and the
      // buffer at 400000, pct is 100000 / 5001 = 19, so the target drops by 9.5%.
      cpi->this_frame_target -= static_cast<int>(cpi->this_frame_target * pct / 200);
      if (enough_inter) {
        const int64_t critical = end_usage == kStreaming
                                     ? std::min(cpi->buffer_level, cpi->bits_off_target)
                                     : cpi->bits_off_target;
        if (critical >= optimal) {
          cpi->active_worst_quality = cpi->ni_av_qi;
        } else if (critical > optimal / 4) {
          const int64_t span = std::max<int64_t>(1, optimal * 3 / 4);
          // Slides from the worst allowed index at a quarter of the optimal level towards the
          // inter average at the full level. With optimal 400000, critical 250000, worst 56 and
          // average 36, the result is 56 - 20 * 150000 / 300000 = 46.
          cpi->active_worst_quality = static_cast<int>(
              cpi->worst_quality -
              static_cast<int64_t>(cpi->worst_quality - cpi->ni_av_qi) * (critical - optimal / 4) /
                  span);
        } else {
          cpi->active_worst_quality = cpi->worst_quality;
        }
      } else {
        cpi->active_worst_quality = cpi->worst_quality;
      }
    } else {
      // The mirror case: a surplus raises the target, bounded by the overshoot setting.
      int64_t pct = 0;
      if (end_usage == kStreaming && cpi->buffer_level > optimal) {
        pct = (cpi->buffer_level - optimal) / one_percent;
      } else if (cpi->bits_off_target > optimal && total_bits > 0) {
        pct = 100 * cpi->bits_off_target / total_bits;
      }
      pct = std::clamp<int64_t>(pct, 0, cpi->oxcf.over_shoot_pct);
      cpi->this_frame_target += static_cast<int>(cpi->this_frame_target * pct / 200);
      cpi->active_worst_quality = enough_inter ? cpi->ni_av_qi : cpi->worst_quality;
    }
    cpi->active_best_quality = cpi->best_quality;
    // Keeps at least two indices in the range, unless the cap at 127 below closes it.
    if (cpi->active_worst_quality <= cpi->active_best_quality) {
      cpi->active_worst_quality = cpi->active_best_quality + 1;
    }
    cpi->active_worst_quality = std::min(cpi->active_worst_quality, 127);
  } else {
    cpi->active_worst_quality = cpi->worst_quality;
  }
  if (end_usage == kConstrainedQuality) {
    // In this mode the worst index may not fall below the quality target.
    cpi->active_worst_quality = std::max(cpi->active_worst_quality, cpi->cq_target_quality);
  }

  if (cpi->drop_frames_allowed && cpi->buffered_mode && end_usage == kStreaming &&
      cpi->buffer_level < 0) {
    // The flag also keeps the golden branch below from running; vp8_rc_pick_frame_size then clears
    // it and reports the drop.
    cpi->drop_frame = 1;
    vp8_rc_credit_dropped_frame(cpi);
  }

  if (!cpi->error_resilient && cpi->frames_till_gf_update_due == 0 && !cpi->drop_frame) {
    const int usage = GoldenUsage(*cpi);
    // In one-pass coding a golden refresh is held back only when intra use is high and the old
    // golden frame is hardly used.
    if (cpi->auto_gold && (cpi->pass == 2 || cpi->percent_intra < 15 || usage >= 5)) {
      cm->refresh_golden_frame = 1;
    }
    if (cm->refresh_golden_frame) {
      if (cpi->auto_adjust_gold_quantizer) GoldenBoostAndInterval(cpi);
      if (cpi->source_alt_ref_active) {
        cpi->this_frame_target = 0;
      } else {
        int boost = cpi->last_boost;
        const int frames = cpi->frames_till_gf_update_due + 1;
        // Shares of the section in hundredths: an ordinary frame counts 100 and the golden frame
        // counts its boost. With 8 frames and boost 400 there are 1100 shares, so a section of
        // 80000 bits gives the golden frame 400 * 80000 / 1100 = 29090.
        int chunks = frames * 100 + boost - 100;
        const int64_t section_bits = static_cast<int64_t>(cpi->inter_frame_target) * frames;
        while (boost > 1000) {
          boost /= 2;
          chunks /= 2;
        }
        chunks = std::max(chunks, 1);
        // Large sections are divided before multiplying, which keeps the product small at the cost
        // of a remainder.
        const int64_t target = (section_bits >> 7) > chunks ? boost * (section_bits / chunks)
                                                            : boost * section_bits / chunks;
        cpi->this_frame_target = static_cast<int>(std::min<int64_t>(target, INT32_MAX));
      }
      cpi->current_gf_interval = cpi->frames_till_gf_update_due;
    }
  }
  cpi->per_frame_bandwidth = per_frame_bandwidth;
}

}  // namespace

int vp8_rc_bits_at_q(bool key, int index, int macroblocks, double correction) {
  const int b = static_cast<int>(0.5 + correction * BitsPerMb(key, std::clamp(index, 0, 127)));
  // Large pictures shift before multiplying, which drops the fraction per macroblock: for 3600
  // macroblocks at 10035, 19 * 3600 = 68400 instead of 70558.
  if (macroblocks > 2048) return (b >> 9) * macroblocks;
  return static_cast<int>((static_cast<int64_t>(b) * macroblocks) >> 9);
}

void vp8_rc_credit_dropped_frame(vp8_compressor* cpi) {
  // A dropped frame still earns its share of bandwidth but spends nothing. The credit stops at the
  // buffer size.
  cpi->bits_off_target =
      std::min(cpi->bits_off_target + cpi->av_per_frame_bandwidth, cpi->maximum_buffer_size);
  cpi->buffer_level = cpi->bits_off_target;
}

int vp8_rc_pick_frame_size(vp8_compressor* cpi) {
  if (IsKey(*cpi)) {
    KeyFrameTarget(cpi);
    return 1;
  }
  InterFrameTarget(cpi);
  if (cpi->drop_frame) {
    // The request is used up here, so it does not carry over to the next frame.
    cpi->drop_frame = 0;
    return 0;
  }
  return 1;
}

int vp8_rc_choose_q(vp8_compressor* cpi, int target) {
  const vp8_common& cm = cpi->common;
  cpi->zbin_over_quant = 0;
  const bool key = IsKey(*cpi);
  // Taken as a copy; this function only reads the factor, and vp8_rc_update_correction adjusts it
  // later.
  const double factor = *CorrectionFactor(cpi);
  const int mbs = std::max(1, cm.mbs);
  // Rates far above a small picture's needs stay within the int range.
  const int64_t per_mb_wide = target >= 4194303 ? int64_t{target / mbs} * 512
                                                : int64_t{target} * 512 / mbs;
  const int per_mb = static_cast<int>(std::min<int64_t>(per_mb_wide, INT32_MAX));
  // Stays at the worst index if nothing in the range fits.
  int q = cpi->active_worst_quality;
  // The huge start value makes the first index win when it already fits, so the result cannot fall
  // below the range.
  int last_excess = INT32_MAX;
  int bits = 0;
  for (int i = cpi->active_best_quality; i <= cpi->active_worst_quality; ++i) {
    bits = static_cast<int>(0.5 + factor * BitsPerMb(key, i));
    if (bits <= per_mb) {
      // Takes whichever neighbour is closer to the target. For 50000 bits over 99 macroblocks
      // per_mb is 258585. On an inter frame with factor 1, index 7 exceeds that by 505 and index 8
      // falls short by 21085, so 7 is chosen.
      q = (per_mb - bits) <= last_excess ? i : i - 1;
      break;
    }
    last_excess = bits - per_mb;
  }
  // At the coarsest index the only way left to save bits is a wider zero bin. Key frames get none,
  // golden and alt-ref frames up to 16, and others up to 192.
  if (q >= 127) {
    int max_zbin = 192;
    if (key) {
      max_zbin = 0;
    } else if (cm.refresh_alt_ref_frame || (cm.refresh_golden_frame && !cpi->source_alt_ref_active)) {
      max_zbin = 16;
    }
    double f = 0.99;
    // Each step of over-quant is assumed to save about 1%, and slightly less as steps add up. The
    // body runs at least once, so a non-key frame at index 127 gets an over-quant of 1 or more.
    do {
      cpi->zbin_over_quant = std::min(cpi->zbin_over_quant + 1, max_zbin);
      bits = static_cast<int>(f * bits);
      f = std::min(f + 0.0000390625, 0.999);
    } while (bits > per_mb && cpi->zbin_over_quant < max_zbin);
  }
  return q;
}

void vp8_rc_active_quality(vp8_compressor* cpi) {
  const vp8_common& cm = cpi->common;
  const bool streaming = cpi->oxcf.end_usage == kStreaming;
  const bool cq = cpi->oxcf.end_usage == kConstrainedQuality;
  const int64_t optimal = cpi->optimal_buffer_level;
  const int64_t maximum = cpi->maximum_buffer_size;
  if (streaming && cpi->buffered_mode && cpi->buffer_level >= optimal) {
    int64_t adjust = cpi->active_worst_quality / 4;
    if (adjust != 0) {
      if (cpi->buffer_level < maximum) {
        // A fuller buffer lowers the worst index by up to a quarter. With worst 56 the most is 14;
        // for optimal 400000 and maximum 540000 a step is 10000, so a level of 470000 takes off 7
        // and leaves 49.
        const int64_t step = (maximum - optimal) / adjust;
        adjust = step != 0 ? (cpi->buffer_level - optimal) / step : 0;
      }
      cpi->active_worst_quality = std::max(
          static_cast<int>(cpi->active_worst_quality - adjust), cpi->active_best_quality);
    }
  }
  int q = std::clamp(cpi->active_worst_quality, 0, 127);
  // The tables take over only in two-pass coding or after 150 inter frames; before that the best
  // index is kept, apart from the constrained-quality rule below.
  if (cpi->pass == 2 || cpi->ni_frames > 150) {
    if (IsKey(*cpi)) {
      cpi->active_best_quality = kKeyFrameMinQ[q];
    } else if (RefreshesGoldenOrAlt(*cpi) && cpi->oxcf.number_of_layers <= 1) {
      // Past the first frame after a key frame, the recent average may stand in for a higher worst
      // index, which lets golden frames reach finer quality.
      if (cpi->frames_since_key > 1) q = std::min(q, cpi->avg_frame_qindex);
      if (cq) q = std::max(q, cpi->cq_target_quality);
      cpi->active_best_quality = kGoldenMinQ[std::clamp(q, 0, 127)];
    } else {
      cpi->active_best_quality = kInterMinQ[q];
      if (cq && cpi->active_best_quality < cpi->cq_target_quality) {
        // Recent frames that came in under the minimum bandwidth leave bits to spare, so the
        // configured level is used in place of the current target.
        cpi->active_best_quality = cpi->rolling_actual_bits < cpi->min_frame_bandwidth
                                       ? cpi->oxcf.cq_level
                                       : cpi->cq_target_quality;
      }
    }
    if (streaming) {
      if (cpi->buffer_level >= maximum) {
        cpi->active_best_quality = cpi->best_quality;
      } else if (cpi->buffer_level > optimal) {
        const int64_t fraction = (cpi->buffer_level - optimal) * 128 / std::max<int64_t>(1, maximum - optimal);
        // Between the optimal and maximum levels the best index moves linearly towards the allowed
        // best. Halfway, with 20 and an allowed best of 4, it becomes 20 - 16 * 64 / 128 = 12.
        cpi->active_best_quality -= static_cast<int>(
            (cpi->active_best_quality - cpi->best_quality) * fraction / 128);
      }
    }
  } else if (cq) {
    if (IsKey(*cpi) || RefreshesGoldenOrAlt(*cpi)) {
      cpi->active_best_quality = cpi->best_quality;
    } else {
      cpi->active_best_quality = std::max(cpi->active_best_quality, cpi->cq_target_quality);
    }
  }
  (void)cm;
  cpi->active_worst_quality = std::min(cpi->active_worst_quality, cpi->worst_quality);
  cpi->active_best_quality = std::max(cpi->active_best_quality, cpi->best_quality);
  // Done last so that worst is not below best when vp8_rc_choose_q scans; on a conflict the worst
  // index gives way.
  cpi->active_worst_quality = std::max(cpi->active_worst_quality, cpi->active_best_quality);
}

void vp8_rc_frame_size_bounds(const vp8_compressor* cpi, int* under, int* over) {
  const int64_t target = cpi->this_frame_target;
  // Default tolerance in eighths of the target, with 200 bits of slack added on each side. A
  // target of 8000 accepts 6800 to 9200.
  int over_eighths = 9;
  int under_eighths = 7;
  if (!(IsKey(*cpi) || RefreshesGoldenOrAlt(*cpi) || cpi->oxcf.number_of_layers > 1)) {
    const int64_t optimal = cpi->optimal_buffer_level;
    switch (cpi->oxcf.end_usage) {
      case kStreaming:
        // The fuller the buffer, the more overshoot is tolerated and the less undershoot.
        if (cpi->buffer_level >= (optimal + cpi->maximum_buffer_size) / 2) {
          over_eighths = 12;
          under_eighths = 6;
        } else if (cpi->buffer_level > optimal / 2) {
          over_eighths = 11;
          under_eighths = 5;
        } else {
          over_eighths = 10;
          under_eighths = 4;
        }
        break;
      case kConstrainedQuality:
        over_eighths = 11;
        under_eighths = 2;
        break;
      default:
        over_eighths = 11;
        under_eighths = 5;
        break;
    }
  }
  *over = static_cast<int>(target * over_eighths / 8 + 200);
  *under = std::max(0, static_cast<int>(target * under_eighths / 8 - 200));
}

void vp8_rc_update_correction(vp8_compressor* cpi, int damping) {
  double* factor = CorrectionFactor(cpi);
  const bool key = IsKey(*cpi);
  const int mbs = cpi->common.mbs;
  int expected = static_cast<int>(
      (0.5 + *factor * BitsPerMb(key, std::clamp(cpi->common.base_qindex, 0, 127))) * mbs / 512);
  double f = 0.99;
  // Repeats the decay used in vp8_rc_choose_q. The two loops must stay in step, or the savings of
  // the wider zero bin would be taken for a model error.
  for (int i = 0; i < cpi->zbin_over_quant; ++i) {
    expected = static_cast<int>(f * expected);
    f = std::min(f + 0.0000390625, 0.999);
  }
  const int correction =
      expected < 1 ? 100
                   : static_cast<int>(static_cast<int64_t>(100) * cpi->projected_frame_size / expected);
  // Only part of the error is corrected at once. A frame of 15000 bits where 10000 were expected
  // gives a correction of 150, and the factor grows by 1.38, 1.19 or 1.13 for damping 0, 1 or
  // more.
  const double limit = damping == 0 ? 0.75 : damping == 1 ? 0.375 : 0.25;
  // Results from 99 to 102 percent leave the factor alone, which avoids jitter. The factor itself
  // is held between 0.01 and 50.
  if (correction > 102) {
    const int step = static_cast<int>(100.5 + (correction - 100) * limit);
    *factor = std::min(*factor * step / 100, 50.0);
  } else if (correction < 99) {
    const int step = static_cast<int>(100.5 - (100 - correction) * limit);
    *factor = std::max(*factor * step / 100, 0.01);
  }
}

void vp8_rc_after_key_frame(vp8_compressor* cpi) {
  if (cpi->pass != 2 && cpi->projected_frame_size > cpi->per_frame_bandwidth) {
    const int overspend = cpi->projected_frame_size - cpi->per_frame_bandwidth;
    if (cpi->oxcf.number_of_layers > 1) {
      cpi->kf_overspend_bits += overspend;
    } else {
      // Without layers the debt is split: an overspend of 80000 puts 70000 on the key-frame
      // account and 10000 on the golden one. InterFrameTarget pays both back.
      cpi->kf_overspend_bits += overspend * 7 / 8;
      cpi->gf_overspend_bits += overspend / 8;
    }
    int interval;
    int* prior = cpi->prior_key_frame_distance;
    if (cpi->key_frame_count == 1) {
      // With no earlier distance to measure, the first key frame assumes two seconds until the
      // next, or the configured spacing if that is shorter.
      interval = static_cast<int>(2 * cpi->output_framerate);
      const int freq = std::max(1, cpi->key_frame_frequency);
      if (cpi->oxcf.auto_key && freq < interval) interval = freq;
      prior[4] = interval;
    } else {
      for (int i = 0; i < 4; ++i) prior[i] = prior[i + 1];
      prior[4] = std::max(1, cpi->frames_since_key);
      int sum = 0;
      // Recent distances weigh more, with weights 1 to 5 adding up to 15. Distances of 30, 30, 30,
      // 30 and 60 give 600 / 15 = 40.
      for (int i = 0; i < 5; ++i) sum += prior[i] * (i + 1);
      interval = sum / 15;
    }
    cpi->kf_bitrate_adjustment = cpi->kf_overspend_bits / std::max(1, interval);
  }
  // Reset only now, because the distance recorded above is read from this counter.
  cpi->frames_since_key = 0;
  ++cpi->key_frame_count;
}

void vp8_rc_after_frame(vp8_compressor* cpi) {
  const vp8_common& cm = cpi->common;
  const int q = cm.base_qindex;
  const bool key = IsKey(*cpi);
  if (key) {
    vp8_rc_after_key_frame(cpi);
  } else {
    // Moves a quarter of the way to the new index, rounded: 40 followed by 60 gives 182 >> 2 = 45.
    cpi->avg_frame_qindex = (3 * cpi->avg_frame_qindex + q + 2) >> 2;
    if (!RefreshesGoldenOrAlt(*cpi) || cpi->oxcf.number_of_layers > 1) {
      ++cpi->ni_frames;
      cpi->ni_tot_qi += q;
      cpi->ni_av_qi = static_cast<int>(cpi->ni_tot_qi / cpi->ni_frames);
      if (cpi->ni_frames <= 150) {
        // Until 150 frames are in, the average is pulled halfway to the worst index, so a few easy
        // frames do not set it too low.
        cpi->ni_av_qi = (cpi->ni_av_qi + cpi->worst_quality + 1) / 2;
      }
      // A frame coarser than the average lifts it at once to just below its own index. The running
      // total is not changed, so the lift lasts only until the next recomputation.
      if (q > cpi->ni_av_qi) cpi->ni_av_qi = q - 1;
    }
  }
  const int projected = cpi->projected_frame_size;
  if (cm.show_frame) {
    cpi->bits_off_target += cpi->av_per_frame_bandwidth - projected;
  } else {
    // A frame that is not shown spends bits but brings no frame's worth of bandwidth with it.
    cpi->bits_off_target -= projected;
  }
  cpi->bits_off_target = std::min(cpi->bits_off_target, cpi->maximum_buffer_size);
  cpi->rolling_target_bits = (3 * cpi->rolling_target_bits + cpi->this_frame_target + 2) / 4;
  cpi->rolling_actual_bits = (3 * cpi->rolling_actual_bits + projected + 2) / 4;
  // The same averaging as above with a weight of 1/32, so it reacts about eight times more slowly.
  cpi->long_rolling_target_bits =
      (31 * cpi->long_rolling_target_bits + cpi->this_frame_target + 16) / 32;
  cpi->long_rolling_actual_bits = (31 * cpi->long_rolling_actual_bits + projected + 16) / 32;
  cpi->total_actual_bits += projected;
  cpi->total_target_vs_actual += cpi->this_frame_target - projected;
  cpi->buffer_level = cpi->bits_off_target;
  // Bits left over go back to the group the frame belongs to, and an overspend is taken from it,
  // stopping at 0.
  const int64_t left = cpi->this_frame_target - projected;
  if (key) {
    cpi->kf_group_bits = std::max<int64_t>(0, cpi->kf_group_bits + left);
  } else if (RefreshesGoldenOrAlt(*cpi)) {
    cpi->gf_group_bits = std::max<int64_t>(0, cpi->gf_group_bits + left);
  }
}

namespace {

unsigned Layers(const vp8_compressor& cpi) {
  // The setting is capped at the size of the layer arrays, so loops over layers stay in bounds.
  return std::min<unsigned>(cpi.oxcf.number_of_layers, kVp8MaxLayers);
}

// Frame rate, bandwidth, buffer levels and frame size of each layer from
// the settings.
void LayerRates(vp8_compressor* cpi) {
  const vp8_encoder_settings& o = cpi->oxcf;
  double previous_rate = 0;
  int64_t previous_bandwidth = 0;
  for (unsigned i = 0; i < Layers(*cpi); ++i) {
    vp8_layer_context& lc = cpi->layer_context[i];
    // A decimator of 0 is treated as 1.
    lc.framerate = cpi->ref_framerate / std::max(1u, o.rate_decimator[i]);
    lc.target_bandwidth = static_cast<int64_t>(o.target_bitrate[i]) * 1000;
    lc.starting_buffer_level_ms = o.starting_buffer_level_ms;
    lc.optimal_buffer_level_ms = o.optimal_buffer_level_ms;
    lc.maximum_buffer_size_ms = o.maximum_buffer_size_ms;
    auto level = [&](int64_t ms) {
      // Zero milliseconds means an eighth of a second of bandwidth. At 800000 bits per second that
      // is 100000 bits, while 600 ms gives 480000. The starting level has no such default and
      // stays 0.
      return ms == 0 ? lc.target_bandwidth / 8 : ms * lc.target_bandwidth / 1000;
    };
    lc.starting_buffer_level = o.starting_buffer_level_ms * lc.target_bandwidth / 1000;
    lc.optimal_buffer_level = level(o.optimal_buffer_level_ms);
    lc.maximum_buffer_size = level(o.maximum_buffer_size_ms);
    const double rate_step = lc.framerate - previous_rate;
    // Bitrates and frame rates are cumulative, so a layer's frame size comes from what it adds to
    // the layer below. With 300 kbit/s at 15 frames and 500 kbit/s at 30, the layers get 20000 and
    // 200000 / 15 = 13333 bits per frame.
    lc.avg_frame_size_for_layer =
        rate_step > 0 ? static_cast<int>((lc.target_bandwidth - previous_bandwidth) / rate_step)
                      : 0;
    lc.worst_quality = cpi->worst_quality;
    lc.best_quality = cpi->best_quality;
    previous_rate = lc.framerate;
    previous_bandwidth = lc.target_bandwidth;
  }
}

}  // namespace

void vp8_layer_contexts_init(vp8_compressor* cpi) {
  if (Layers(*cpi) <= 1) return;
  LayerRates(cpi);
  for (unsigned i = 0; i < Layers(*cpi); ++i) {
    vp8_layer_context& lc = cpi->layer_context[i];
    lc.active_worst_quality = cpi->worst_quality;
    lc.active_best_quality = cpi->best_quality;
    // Starts from the worst index, so early averages err towards spending fewer bits.
    lc.avg_frame_qindex = cpi->worst_quality;
    lc.ni_av_qi = cpi->worst_quality;
    lc.rate_correction_factor = lc.key_frame_rate_correction_factor =
        lc.gf_rate_correction_factor = 1.0;
    lc.buffer_level = lc.bits_off_target = lc.starting_buffer_level;
  }
}

void vp8_layer_contexts_update(vp8_compressor* cpi) {
  // Refreshes only what follows from the settings. Buffer fullness, correction factors and
  // averages that a layer has built up are kept.
  if (Layers(*cpi) > 1) LayerRates(cpi);
}

void vp8_layer_save(vp8_compressor* cpi) {
  // Writes to the slot of the current layer, so it must run before vp8_layer_restore changes
  // current_layer. A field added here needs its counterpart there, or layers would share it.
  vp8_layer_context& lc = cpi->layer_context[std::min<unsigned>(cpi->current_layer, kVp8MaxLayers - 1)];
  lc.target_bandwidth = cpi->oxcf.target_bandwidth;
  lc.starting_buffer_level = cpi->starting_buffer_level;
  lc.optimal_buffer_level = cpi->optimal_buffer_level;
  lc.maximum_buffer_size = cpi->maximum_buffer_size;
  lc.framerate = cpi->framerate;
  lc.buffer_level = cpi->buffer_level;
  lc.bits_off_target = cpi->bits_off_target;
  lc.total_actual_bits = cpi->total_actual_bits;
  lc.total_target_vs_actual = cpi->total_target_vs_actual;
  lc.worst_quality = cpi->worst_quality;
  lc.active_worst_quality = cpi->active_worst_quality;
  lc.best_quality = cpi->best_quality;
  lc.active_best_quality = cpi->active_best_quality;
  lc.ni_av_qi = cpi->ni_av_qi;
  lc.ni_tot_qi = cpi->ni_tot_qi;
  lc.ni_frames = cpi->ni_frames;
  lc.avg_frame_qindex = cpi->avg_frame_qindex;
  lc.rate_correction_factor = cpi->rate_correction_factor;
  lc.key_frame_rate_correction_factor = cpi->key_frame_rate_correction_factor;
  lc.gf_rate_correction_factor = cpi->gf_rate_correction_factor;
  lc.zbin_over_quant = cpi->zbin_over_quant;
  lc.inter_frame_target = cpi->inter_frame_target;
  lc.total_byte_count = cpi->total_byte_count;
  // The loop-filter search starts from the last level, so each layer keeps its own.
  lc.filter_level = cpi->common.filter_level;
  lc.last_percent_intra = cpi->last_percent_intra;
  std::copy(cpi->counts.ref, cpi->counts.ref + VP8_REF_FRAME_COUNT, lc.ref_frame_usage);
}

void vp8_layer_restore(vp8_compressor* cpi, unsigned layer) {
  cpi->current_layer = std::min<unsigned>(layer, kVp8MaxLayers - 1);
  const vp8_layer_context& lc = cpi->layer_context[cpi->current_layer];
  // Bandwidth, buffer sizes and frame rate are replaced along with the running state, so the rate
  // functions work on one layer without knowing about it.
  cpi->oxcf.target_bandwidth = static_cast<int>(lc.target_bandwidth);
  cpi->starting_buffer_level = lc.starting_buffer_level;
  cpi->optimal_buffer_level = lc.optimal_buffer_level;
  cpi->maximum_buffer_size = lc.maximum_buffer_size;
  cpi->framerate = lc.framerate;
  cpi->buffer_level = lc.buffer_level;
  cpi->bits_off_target = lc.bits_off_target;
  cpi->total_actual_bits = lc.total_actual_bits;
  cpi->total_target_vs_actual = lc.total_target_vs_actual;
  cpi->active_worst_quality = lc.active_worst_quality;
  cpi->active_best_quality = lc.active_best_quality;
  cpi->ni_av_qi = lc.ni_av_qi;
  cpi->ni_tot_qi = lc.ni_tot_qi;
  cpi->ni_frames = lc.ni_frames;
  cpi->avg_frame_qindex = lc.avg_frame_qindex;
  cpi->rate_correction_factor = lc.rate_correction_factor;
  cpi->key_frame_rate_correction_factor = lc.key_frame_rate_correction_factor;
  cpi->gf_rate_correction_factor = lc.gf_rate_correction_factor;
  cpi->zbin_over_quant = lc.zbin_over_quant;
  cpi->inter_frame_target = lc.inter_frame_target;
  cpi->total_byte_count = lc.total_byte_count;
  cpi->common.filter_level = lc.filter_level;
  cpi->last_percent_intra = lc.last_percent_intra;
  std::copy(lc.ref_frame_usage, lc.ref_frame_usage + VP8_REF_FRAME_COUNT, cpi->counts.ref);
}

void vp8_layer_credit_higher(vp8_compressor* cpi, int projected, bool dropped) {
  // Higher layers include the frames of the layers below them, so a frame coded here also counts
  // against their buffers.
  for (unsigned i = cpi->current_layer + 1; i < Layers(*cpi); ++i) {
    vp8_layer_context& lc = cpi->layer_context[i];
    const int bits =
        dropped ? cpi->av_per_frame_bandwidth
                : static_cast<int>(lc.target_bandwidth / std::max(lc.framerate, 0.1) - projected);
    lc.bits_off_target = std::min(lc.bits_off_target + bits, lc.maximum_buffer_size);
    // A dropped frame produced no bits, so only the buffer changes and the totals stay as they
    // were.
    if (!dropped) {
      lc.total_actual_bits += projected;
      lc.total_target_vs_actual += bits;
      lc.total_byte_count += projected / 8;
    }
    lc.buffer_level = lc.bits_off_target;
  }
}
