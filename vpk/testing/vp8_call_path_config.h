#ifndef VPK_TESTING_VP8_CALL_PATH_CONFIG_H_
#define VPK_TESTING_VP8_CALL_PATH_CONFIG_H_

#include "vpk/vpk_enc_config.h"

// The encoder configuration a call's video path runs with: constant rate,
// frames dropped below 30 % of the buffer, quantisers 8..56, buffer
// 1000/500/600 ms, key frames at most 3000 frames apart, no look-ahead, a
// 90 kHz time base and one thread. The caller sets anything else (threads,
// resizing) afterwards.
void vp8_call_path_config(vpk_enc_config* cfg, unsigned width, unsigned height, unsigned kbps);

#endif  // VPK_TESTING_VP8_CALL_PATH_CONFIG_H_
