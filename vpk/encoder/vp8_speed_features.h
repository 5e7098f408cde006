// The encoder's speed features: which searches and choices mode decision,
// motion search and residual coding use, the per-mode thresholds and check
// frequencies, all from the compressor speed and the speed value.
#ifndef VPK_VP8_SPEED_FEATURES_H_
#define VPK_VP8_SPEED_FEATURES_H_

#include "vpk/encoder/vp8_encoder.h"

// Continuous speed: 0 best quality; speed + 7 in real time; else
// min(speed, 5) + 1.
int vp8_continuous_speed(int compressor_speed, int speed);
// The value of a step table (value0, limit1, value1, ..., largest int) at |s|.
int vp8_step_table_value(const int* table, int s);
// Recomputes the features, thresholds and check frequencies; in real time
// above speed 6 the thresholds follow the error histogram, which is then
// cleared.
void vp8_compressor_set_speed_features(vp8_compressor* cpi);
// The histogram threshold of speed |speed|: the error below which the
// fraction (speed - 6) / 10 of the macroblocks past the breakout bins lie,
// at least 2000.
int vp8_histogram_threshold(const unsigned bins[1024], int macroblocks, int speed,
                            int encode_breakout);

#endif  // VPK_VP8_SPEED_FEATURES_H_
