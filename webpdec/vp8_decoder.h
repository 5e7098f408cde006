// The lossy decoder's state and its key-frame header parsing: frame tag,
// picture header, and in the first partition the colour space and clamping
// bits, segment and loop-filter headers, the token partitions, quantisers,
// coefficient probability updates and the skip probability.

#ifndef WEBPDEC_VP8_DECODER_H_
#define WEBPDEC_VP8_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "webpdec/bool_reader.h"
#include "webpdec/vp8_io.h"
#include "webpdec/webp_types.h"

namespace webpdec {

constexpr int kVP8NumSegments = 4;
constexpr int kVP8MaxPartitions = 8;

struct VP8FrameHeader {
  int32_t key_frame;
  int32_t profile;
  int32_t show;
  uint32_t partition_length;
};

struct VP8PictureHeader {
  int32_t width, height;
  int32_t x_scale, y_scale;
  int32_t colour_space, clamp_type;
};

struct VP8SegmentHeader {
  int32_t use_segment;
  int32_t update_map;
  int32_t absolute_delta;
  int8_t quantizer[kVP8NumSegments];
  int8_t filter_strength[kVP8NumSegments];
};

struct VP8FilterHeader {
  int32_t simple;
  int32_t level;
  int32_t sharpness;
  int32_t use_lf_delta;
  int32_t ref_lf_delta[4];
  int32_t mode_lf_delta[4];
};

// Dequantisation factors of one segment: {DC, AC}.
struct VP8QuantMatrix {
  int32_t y1[2], y2[2], uv[2];
};

struct VP8DecoderState {
  WebPStatus status;
  int32_t ready;
  const char* message;
  VP8BoolReader br;
  VP8FrameHeader frame;
  VP8PictureHeader picture;
  VP8SegmentHeader segment_header;
  VP8FilterHeader filter_header;
  uint8_t segment_probs[3];
  uint8_t coeff_probs[4][8][3][11];
  int32_t use_skip_prob;
  uint8_t skip_prob;
  VP8QuantMatrix dqm[kVP8NumSegments];
  int32_t filter_type;  // 0 none, 1 simple, 2 normal
  int32_t filter_levels[kVP8NumSegments];
  int32_t mb_w, mb_h;
  int32_t segment;  // of the current macroblock
  int32_t num_partitions;
  VP8BoolReader partitions[kVP8MaxPartitions];
  const uint8_t* alpha_data;
  size_t alpha_data_size;
};

// A zero-filled decoder with status ok and message "OK"; null when memory
// runs out.
VP8DecoderState* VP8New();
void VP8Delete(VP8DecoderState* dec);
// Stores the status and message, clears the ready flag; returns 0.
int VP8SetError(VP8DecoderState* dec, WebPStatus status, const char* message);
// Parses everything before the first macroblock from the io's data; 1 with
// the io's picture size, crop window and window size set, or 0 with the
// status and message.
int VP8GetHeaders(VP8DecoderState* dec, VP8Io* io);

}  // namespace webpdec

#endif  // WEBPDEC_VP8_DECODER_H_
