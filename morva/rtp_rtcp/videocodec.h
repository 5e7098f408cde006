// The engines' video codec record, as the RTP/RTCP module reads it when it
// registers a send or receive payload and splits a simulcast bit rate.
#ifndef MORVA_RTP_RTCP_VIDEOCODEC_H_
#define MORVA_RTP_RTCP_VIDEOCODEC_H_

#include <cstdint>

namespace morva {

enum VideoCodecType : int {
  kVideoCodecVP8 = 0,
  kVideoCodecI420 = 1,
  kVideoCodecRED = 2,
  kVideoCodecULPFEC = 3,
  kVideoCodecUnknown = 4,  // no codec
};

struct VideoCodecVP8 {
  bool pictureLossIndicationOn = false;
  bool feedbackModeOn = false;
  uint8_t complexity = 0;  // 0 to 3
  uint8_t resilience = 0;  // 0 to 2
  uint8_t numberOfTemporalLayers = 1;
  bool denoisingOn = false;
};

union VideoCodecUnion {
  VideoCodecVP8 VP8;
};

// One simulcast stream; bit rates in kbit/s.
struct SimulcastStream {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t numberOfTemporalLayers = 1;
  uint32_t maxBitrate = 0;
  uint32_t qpMax = 0;
};

constexpr int kMaxSimulcastStreams = 4;

// Bit rates in kbit/s.
struct VideoCodec {
  VideoCodecType codecType = kVideoCodecUnknown;
  char plName[32] = {};
  uint8_t plType = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t startBitrate = 0;
  uint32_t maxBitrate = 0;
  uint32_t minBitrate = 0;
  uint8_t maxFramerate = 0;
  VideoCodecUnion codecSpecific = {};
  uint32_t qpMax = 0;
  uint8_t numberOfSimulcastStreams = 0;
  SimulcastStream simulcastStream[kMaxSimulcastStreams] = {};
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_VIDEOCODEC_H_
