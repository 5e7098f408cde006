// Records shared by the RTP sender and its audio and video parts: frame
// types, the registered payloads, the coder's fragmentation of a frame and
// the VP8 fields of a video frame.
#ifndef MORVA_RTP_RTCP_RTPSENDERTYPES_H_
#define MORVA_RTP_RTCP_RTPSENDERTYPES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morva {

enum FrameType : int {
  kFrameEmpty = 0,
  kAudioFrameSpeech = 1,
  kAudioFrameCN = 2,
  kVideoFrameKey = 3,
  kVideoFrameDelta = 4,
  kVideoFrameGolden = 5,
  kVideoFrameAltRef = 6,
};

// Codec types of a registered video payload.
enum RtpVideoCodecTypes : int {
  kRtpNoVideo = 0,
  kRtpFecVideo = 10,
  kRtpVp8Video = 11,
};

// Bits of the selective retransmission settings.
enum RetransmissionMode : uint8_t {
  kRetransmitOff = 0,
  kRetransmitFECPackets = 1,
  kRetransmitBaseLayer = 2,
  kRetransmitHigherLayers = 4,
};

struct RtpPayload {
  char name[32] = {};
  bool audio = false;
  // Audio.
  uint32_t frequency = 0;
  uint8_t channels = 0;
  uint32_t rate = 0;  // bit/s, 0 for any
  // Video.
  RtpVideoCodecTypes videoCodecType = kRtpNoVideo;
  uint32_t maxRate = 0;
};

// How the coder cut one frame: fragment i lies at offset[i] with length[i],
// coded with payloadType[i], |timeDiff[i]| samples before the frame.
struct RTPFragmentationHeader {
  std::vector<uint32_t> offset;
  std::vector<uint32_t> length;
  std::vector<uint16_t> timeDiff;
  std::vector<uint8_t> payloadType;
  size_t Size() const { return offset.size(); }

  // Grows the four arrays to at least |size| entries, keeping what they hold
  // and zeroing the new entries.
  void VerifyAndAllocateFragmentationHeader(size_t size);
  // Takes the fragments of |other|.
  void CopyFrom(const RTPFragmentationHeader& other);
};

// The VP8 fields of a frame; -1 where absent.
struct RtpVideoHeaderVp8 {
  bool nonReference = false;
  int16_t pictureId = -1;
  int16_t tl0PicIdx = -1;
  int8_t temporalIdx = -1;
  bool layerSync = false;
  int32_t keyIdx = -1;
  int partitionId = 0;
  bool beginningOfPartition = false;
};

struct FecProtectionParams {
  uint8_t fecRate = 0;  // of 256
  bool useUepProtection = false;
  uint8_t maxFecFrames = 1;
};

// Stores |payloadType| as the comfort-noise type of |frequency| (8000,
// 16000 or 32000 Hz); false for any other frequency.
bool SetComfortNoiseType(uint32_t frequency, int8_t payloadType, int8_t& nb,
                         int8_t& wb, int8_t& swb);

// Copies |name| into a payload record, cut to 31 characters.
void CopyPayloadName(char (&out)[32], const char* name);

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPSENDERTYPES_H_
