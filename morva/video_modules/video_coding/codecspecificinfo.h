// What a coder tells about one frame beyond its bytes.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_CODECSPECIFICINFO_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_CODECSPECIFICINFO_H_

#include <cstdint>

#include "morva/rtp_rtcp/videocodec.h"

namespace morva {

struct CodecSpecificInfoVP8 {
  bool hasReceivedSLI = false;
  uint8_t pictureIdSLI = 0;
  bool hasReceivedRPSI = false;
  uint64_t pictureIdRPSI = 0;
  int16_t pictureId = -1;  // -1: none
  bool nonReference = false;
  uint8_t simulcastIdx = 0;
  uint8_t temporalIdx = 255;  // 255: none
  bool layerSync = false;
  int32_t tl0PicIdx = -1;  // -1: none
  int8_t keyIdx = -1;      // -1: none
};

union CodecSpecificInfoUnion {
  CodecSpecificInfoVP8 VP8;
};

struct CodecSpecificInfo {
  VideoCodecType codecType = kVideoCodecUnknown;
  CodecSpecificInfoUnion codecSpecific = {};
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_CODECSPECIFICINFO_H_
