// Key-frame headers for tests: the frame tag, the picture header and a first
// partition written with the format's boolean encoder from a description,
// then the partition size table and token partitions of given sizes.

#ifndef WEBPDEC_TESTING_KEY_FRAME_WRITER_H_
#define WEBPDEC_TESTING_KEY_FRAME_WRITER_H_

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vpk/core/vp8_bool_encoder.h"
#include "vpk/core/vp8_tables.h"

namespace webpdec::testing {

struct FrameDescription {
  int width = 16, height = 16;
  bool key_frame = true, shown = true;
  int profile = 0;
  // Segments.
  bool segmentation = false, update_map = false, update_data = false, absolute = false;
  int quantizer[4] = {0, 0, 0, 0}, strength[4] = {0, 0, 0, 0};
  int segment_probs[3] = {-1, -1, -1};  // -1: not sent
  // Loop filter.
  bool simple = false;
  int level = 0, sharpness = 0;
  bool lf_delta = false, lf_update = false;
  int ref_delta[4] = {0, 0, 0, 0}, mode_delta[4] = {0, 0, 0, 0};  // 0: not sent
  // Partitions and quantisers.
  int partitions_log2 = 0;
  int base_q = 0;
  int deltas[5] = {0, 0, 0, 0, 0};  // y1 dc, y2 dc, y2 ac, uv dc, uv ac; 0: not sent
  bool use_skip = false;
  int skip_prob = 0;
  std::vector<size_t> partition_sizes = {4};  // token partitions' bytes
  int extra_first_partition = 0;              // bytes added to the stated length
};

class HeaderBits {
 public:
  HeaderBits() : bytes_(4096) {
    w_.error = &error_;
    vp8_bool_encoder_start(&w_, bytes_.data(), bytes_.data() + bytes_.size());
  }
  void Bit(int b) { vp8_write_bool(&w_, b, 128); }
  void BitAt(int b, int probability) { vp8_write_bool(&w_, b, probability); }
  void Value(int v, int bits) { vp8_write_literal(&w_, v, bits); }
  void Signed(int v, int bits) {
    Value(std::abs(v), bits);
    Bit(v < 0 ? 1 : 0);
  }
  void Optional(int v, int bits) {
    Bit(v != 0 ? 1 : 0);
    if (v != 0) Signed(v, bits);
  }
  std::vector<uint8_t> Finish() {
    vp8_bool_encoder_stop(&w_);
    return {bytes_.begin(), bytes_.begin() + w_.position};
  }

 private:
  std::vector<uint8_t> bytes_;
  vp8_error_info error_{};
  vp8_bool_encoder w_{};
};

inline std::vector<uint8_t> KeyFrameHeaders(const FrameDescription& d) {
  HeaderBits h;
  if (d.key_frame) {
    h.Bit(0);  // colour space
    h.Bit(0);  // clamping type
  }
  h.Bit(d.segmentation);
  if (d.segmentation) {
    h.Bit(d.update_map);
    h.Bit(d.update_data);
    if (d.update_data) {
      h.Bit(d.absolute);
      for (int q : d.quantizer) h.Optional(q, 7);
      for (int s : d.strength) h.Optional(s, 6);
    }
    if (d.update_map) {
      for (int p : d.segment_probs) {
        h.Bit(p >= 0);
        if (p >= 0) h.Value(p, 8);
      }
    }
  }
  h.Bit(d.simple);
  h.Value(d.level, 6);
  h.Value(d.sharpness, 3);
  h.Bit(d.lf_delta);
  if (d.lf_delta) {
    h.Bit(d.lf_update);
    if (d.lf_update) {
      for (int v : d.ref_delta) h.Optional(v, 6);
      for (int v : d.mode_delta) h.Optional(v, 6);
    }
  }
  h.Value(d.partitions_log2, 2);
  h.Value(d.base_q, 7);
  for (int v : d.deltas) h.Optional(v, 4);
  if (d.key_frame) {
    h.Bit(0);  // refresh entropy probabilities
    for (int t = 0; t < 4; ++t) {
      for (int band = 0; band < 8; ++band) {
        for (int c = 0; c < 3; ++c) {
          for (int n = 0; n < 11; ++n) h.BitAt(0, vp8_coef_update_probs[t][band][c][n]);
        }
      }
    }
    h.Bit(d.use_skip);
    if (d.use_skip) h.Value(d.skip_prob, 8);
  }
  const std::vector<uint8_t> first = h.Finish();
  const uint32_t length = static_cast<uint32_t>(first.size() + d.extra_first_partition);
  const uint32_t tag = (d.key_frame ? 0u : 1u) | static_cast<uint32_t>(d.profile) << 1 |
                       (d.shown ? 1u : 0u) << 4 | length << 5;
  std::vector<uint8_t> out = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),
                              static_cast<uint8_t>(tag >> 16)};
  if (d.key_frame) {
    const uint8_t picture[7] = {0x9d, 0x01, 0x2a, static_cast<uint8_t>(d.width),
                                static_cast<uint8_t>(d.width >> 8), static_cast<uint8_t>(d.height),
                                static_cast<uint8_t>(d.height >> 8)};
    out.insert(out.end(), picture, picture + 7);
  }
  out.insert(out.end(), first.begin(), first.end());
  // Sizes of all token partitions but the last, then their bytes.
  for (size_t p = 0; p + 1 < d.partition_sizes.size(); ++p) {
    const size_t n = d.partition_sizes[p];
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n >> 16));
  }
  for (size_t n : d.partition_sizes) out.resize(out.size() + n, 0);
  return out;
}

}  // namespace webpdec::testing

#endif  // WEBPDEC_TESTING_KEY_FRAME_WRITER_H_
