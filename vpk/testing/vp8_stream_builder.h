// Writes compressed frames by the format's rules for tests and seeds: the
// frame tag, the key-frame start code and size, every header field, and the
// token partitions with their size table.
#ifndef VPK_TESTING_VP8_STREAM_BUILDER_H_
#define VPK_TESTING_VP8_STREAM_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "vpk/core/vp8_bool_encoder.h"
#include "vpk/vpk_codec.h"

struct vp8_test_coef_update {
  int i, j, k, l;
  int value;
};

struct vp8_test_frame {
  bool key_frame = true;
  int version = 0;
  bool show = true;
  int width = 16;  // 14 bits each; scales in the top 2 bits
  int height = 16;
  int horiz_scale = 0;
  int vert_scale = 0;
  const uint8_t* start_code = nullptr;  // the format's code when null
  int color_space = 0;
  int clamp_type = 0;

  bool segmentation = false;
  bool update_map = false;
  bool update_data = false;
  bool abs_delta = false;
  int segment_quant[4] = {};  // written when not 0
  int segment_lf[4] = {};
  int tree_probs[3] = {255, 255, 255};  // written when not 255

  int filter_type = 0;
  int filter_level = 0;
  int sharpness = 0;
  bool delta_enabled = false;
  bool delta_update = false;
  int ref_deltas[4] = {};  // written when not 0
  int mode_deltas[4] = {};

  int partition_code = 0;  // 1 << code token partitions
  int base_q = 0;
  int q_deltas[5] = {};  // Y1 DC, Y2 DC, Y2 AC, chroma DC, chroma AC

  bool refresh_golden = false;  // inter frames only
  bool refresh_alt = false;
  int copy_to_golden = 0;
  int copy_to_alt = 0;
  bool sign_bias_golden = false;
  bool sign_bias_alt = false;
  bool refresh_entropy = true;
  bool refresh_last = true;  // inter frames only
  std::vector<vp8_test_coef_update> coef_updates;

  // Writes the rest of the first partition (modes and vectors).
  std::function<void(vp8_bool_encoder*)> modes;
  // Writes token partition |index|; each partition holds at least one byte.
  std::function<void(vp8_bool_encoder*, int index)> tokens;
};

struct vp8_test_packet {
  std::vector<uint8_t> bytes;
  size_t first_offset = 0;    // the first partition within the frame
  size_t first_size = 0;
  size_t table_offset = 0;    // the partition size table
  std::vector<size_t> partition_offsets;
  std::vector<size_t> partition_sizes;
};

vp8_test_packet vp8_build_frame(const vp8_test_frame& frame);

// One motion vector component |v| (in the stream's units: half the stored
// 1/8-pixel value) with the component's probabilities.
void vp8_write_mv_component(vp8_bool_encoder* w, const uint8_t* probs, int v);

// The modes of a key frame of |mbs| skipped macroblocks, all with one luma
// mode (not B_PRED) and one chroma mode; the skip flag is coded.
std::function<void(vp8_bool_encoder*)> vp8_test_skipped_key_modes(int mbs, int y_mode,
                                                                  int uv_mode);
// A key frame of skipped macroblocks built with those modes.
vp8_test_packet vp8_test_skipped_key_frame(int width, int height, int y_mode, int uv_mode,
                                           int partition_code = 0);
// |count| key frames of 37 bytes that announce a picture their first
// partition cannot hold, alternately 3662 × 3662 and 3600 × 3600, so that
// each is a new size for the decoder (the modes of 32 macroblocks and a
// token partition of one byte).
std::vector<std::vector<uint8_t>> vp8_test_oversized_key_frames(int count);
// The start of an inter frame's modes: the skip flag coded at probability
// 128, then the intra, last and golden probabilities and no updates of mode
// or vector probabilities.
void vp8_test_write_inter_mode_header(vp8_bool_encoder* w, int prob_intra);

// Writes |value| along |tree| (the leaf's value, as the reader returns it).
void vp8_write_tree(vp8_bool_encoder* w, const int8_t* tree, const uint8_t* probs, int value);
// Writes one block's tokens: |coeffs| by scan position, from |first|, in
// token context |context| with the probabilities of its block type.
// Returns whether the block had a token (its context for the neighbours).
int vp8_write_block_tokens(vp8_bool_encoder* w,
                           const uint8_t (*probs)[3][11], int first, int context,
                           const int16_t coeffs[16]);

// A stream of a key frame of mixed intra modes (B_PRED with B_DC
// sub-blocks among them), then inter frames of mostly zero-vector
// macroblocks with some intra ones (B_PRED with B_TM), every macroblock
// with residual tokens drawn from |seed|.
struct vp8_test_mixed_stream_config {
  int width = 176;
  int height = 144;
  int frames = 3;
  int partition_code = 0;
  int base_q = 40;
  int filter_type = 0;
  int filter_level = 20;
  int sharpness = 0;
  unsigned seed = 7;
};
std::vector<std::vector<uint8_t>> vp8_test_mixed_stream(const vp8_test_mixed_stream_config& cfg);

// Frame |index| of the synthetic moving pattern as one block of I420 planes
// (chroma (w + 1) / 2 × (h + 1) / 2): seeded noise smoothed into a fine
// texture over a diagonal gradient, panning 2 pixels right and 1 down per
// frame; a 64 × 64 checker square of 4-pixel cells moving 3 right and 1
// down and bouncing at the edges; a bar as long as the frame number.
void vp8_test_pattern_frame(int width, int height, int index, std::vector<uint8_t>* planes);
// Frame |index| of a picture of repeats, in the same layout: 64-pixel tiles
// by turns of an 8-pixel ramp moving 5 right and 3 down per frame and of a
// 16-pixel checkerboard moving 7 left and 4 up, the luma with a little
// seeded noise, flat chroma ramps. Its repeats let a search find matches
// hundreds of pixels away.
void vp8_test_tiled_frame(int width, int height, int index, std::vector<uint8_t>* planes);

// An I420 image over one block of planes laid out as above.
vpk_img vp8_test_wrap_i420(unsigned width, unsigned height, uint8_t* planes);

#endif  // VPK_TESTING_VP8_STREAM_BUILDER_H_
