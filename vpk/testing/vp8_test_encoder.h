// An encoder instance for tests and tools, driven through the frame driver
// frame by frame with its quantiser held at one index: a key frame first
// (or when asked), inter frames after it, the references as the driver
// updates them.
#ifndef VPK_TESTING_VP8_TEST_ENCODER_H_
#define VPK_TESTING_VP8_TEST_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vpk/encoder/vp8_encoder.h"

struct vp8_test_encoder_settings {
  int width = 176;
  int height = 144;
  int q = 40;
  int partition_code = 0;  // 1 << code token partitions
  int cpu_used = -6;
  bool loop_filter = true;
  int threads = 1;  // g_threads: the instance starts its row workers from it
  int noise_sensitivity = 0;
  bool error_resilient = false;  // also turns cyclic refresh on
};

// One raw 4:2:0 picture: the planes, chroma (width + 1) / 2 wide.
struct vp8_raw_picture {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int y_stride;
  int uv_stride;
};

class vp8_test_encoder {
 public:
  // Null when the settings or the allocations fail.
  static std::unique_ptr<vp8_test_encoder> Create(const vp8_test_encoder_settings& settings);
  ~vp8_test_encoder();

  // Codes |picture| (a key frame when |key| or first) into |out|: the
  // status, VPK_STATUS_OK with the frame's bytes, else |out| empty.
  int Encode(const vp8_raw_picture& picture, bool key, size_t space, std::vector<uint8_t>* out);
  // The reconstruction of the last frame, and the three references.
  const vp8_frame_buffer& Reconstruction() const;
  const vp8_frame_buffer& Reference(int ref_frame) const;
  vp8_compressor* cpi() { return cpi_; }
  // Quantiser, partitions and filter may change between frames.
  vp8_test_encoder_settings* settings() { return &settings_; }
  // Non-intra macroblocks per mode over the frames coded.
  const int* inter_modes() const { return inter_modes_; }

 private:
  vp8_test_encoder() = default;

  vp8_test_encoder_settings settings_;
  vp8_compressor* cpi_ = nullptr;
  int frames_ = 0;
  int inter_modes_[VP8_MB_MODE_COUNT] = {};
};

// Writes the token records [t, end) one bool at a time, as the packer
// (vp8_pack_tokens) must write them: each token's tree branches from the
// root or past the end-of-block branch with the probabilities of its row of
// |probs|, a category's extra bits, and the sign of a token with a value.
void vp8_test_write_tokens_bool_by_bool(vp8_bool_encoder* w, const vp8_coef_probs& probs,
                                        const vp8_token* t, const vp8_token* end);

#endif  // VPK_TESTING_VP8_TEST_ENCODER_H_
