// Cuts one VP8 stream into 2, 3 or 4 temporal layers with a fixed repeating
// pattern of reference and refresh flags, splits the bit rate between the
// layers in the encoder configuration and labels every frame with its layer
// index, a layer-sync flag and a running base-layer picture index.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEMPORALLAYERS_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEMPORALLAYERS_H_

#include <cstdint>

#include "morva/video_modules/video_coding/codecspecificinfo.h"

struct vpk_enc_config;

namespace morva {

class TemporalLayers {
 public:
  static constexpr int kMaxPatternLength = 16;

  explicit TemporalLayers(int numberOfTemporalLayers);

  // Writes the layer fields of |cfg| for a stream of |bitrateKbit| and keeps
  // the layer ids and the flag pattern; true, also for 0 and 1 layers (where
  // nothing is written); false above 4 layers.
  bool ConfigureBitrates(int bitrateKbit, vpk_enc_config* cfg);

  // The encode flags of the next frame of the pattern (0 before any pattern
  // was configured).
  int EncodeFlags();

  // The layer index, layer sync and base-layer picture index of the frame
  // just coded (|keyFrame|: it is a key frame) at |timestamp|.
  void PopulateCodecSpecific(bool keyFrame, CodecSpecificInfoVP8* vp8Info,
                             uint32_t timestamp);

 private:
  // The encode flags of a pattern code (0..10): which buffers the frame
  // may predict from and which it refreshes.
  static int FlagsOf(int code);

  int numberOfTemporalLayers_;
  int temporalIdsLength_;
  int temporalIds_[kMaxPatternLength];
  int temporalPatternLength_;
  int temporalPattern_[kMaxPatternLength];
  uint8_t tl0PicIdx_;
  uint8_t patternIdx_;
  uint32_t timestamp_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEMPORALLAYERS_H_
