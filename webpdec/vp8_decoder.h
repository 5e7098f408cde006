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

// What a macroblock leaves for its right and lower neighbours: the non-zero
// flags of its 4 luma columns (or rows), 2 U and 2 V ones, of its
// second-order block, and its skip flag.
struct VP8MacroblockContext {
  uint8_t nz_y[4];
  uint8_t nz_u[2];
  uint8_t nz_v[2];
  uint8_t nz_dc;
  uint8_t skip;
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

  // The current macroblock.
  int32_t mb_x, mb_y;
  int32_t is_i4x4;
  uint8_t imodes[16];  // sub-block modes in raster order
  uint8_t uvmode;
  uint32_t nz_any;     // bit per block (0..15 luma, 16..19 U, 20..23 V)
  uint32_t nz_ac;
  int32_t no_coefficients;  // no block held a token: inner edges unfiltered
  int16_t* coeffs;          // 384 values in the work memory
  uint8_t intra_l[4];       // modes of the left neighbour's right column
  uint8_t* intra_t;         // 4 per column: modes of each column's bottom row
  VP8MacroblockContext* mb_info;  // mb_w + 1 records; [0] is the left one

  // Work memory and the frame pipeline.
  uint8_t* mem;
  size_t mem_size;
  uint32_t* filter_info;  // per column: level | inner << 6 | inner edges << 12
  uint8_t* yuv_b;         // the work area, kWorkStride bytes a row
  uint8_t *y_t, *u_t, *v_t;  // saved bottom rows of every column
  uint8_t *cache_y, *cache_u, *cache_v;
  int32_t cache_y_stride, cache_uv_stride;
  uint8_t* alpha_plane;
  int32_t alpha_decoded;
  int32_t tl_mb_x, tl_mb_y, br_mb_x, br_mb_y;  // the decoding window
  int32_t filter_row;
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

// Reads the current macroblock (column |dec->mb_x|): segment id, skip flag and
// intra modes from the first partition, the residual tokens from |token_br|
// into the coefficient block and masks. 0 when either reader ran out of data.
int VP8DecodeMacroblock(VP8DecoderState* dec, VP8BoolReader* token_br);

// Decodes the frame whose headers are parsed (or parses them first) and hands
// its rows to |io|; 1 on success, else 0 with the status and message.
int VP8Decode(VP8DecoderState* dec, VP8Io* io);
// Frees the work memory and clears the ready flag.
void VP8Clear(VP8DecoderState* dec);
// The rows |first| .. |first| + |count| - 1 of the alpha plane, decoding the
// whole plane when |first| is 0; null on a bad request or a fault.
const uint8_t* GetAlphaRows(VP8DecoderState* dec, int first, int count);

}  // namespace webpdec

#endif  // WEBPDEC_VP8_DECODER_H_
