// Parses the VP8 payload descriptor in front of a VP8 RTP payload.
#ifndef MORVA_RTP_RTCP_VP8PAYLOADPARSER_H_
#define MORVA_RTP_RTCP_VP8PAYLOADPARSER_H_

#include <cstddef>
#include <cstdint>

namespace morva {

enum RtpVideoType { kRtpVideoNone = 0, kRtpVideoGeneric = 1, kRtpVideoVp8 = 2 };
enum Vp8FrameKind { kVp8KeyFrame = 0, kVp8DeltaFrame = 1 };

struct Vp8PayloadInfo {
  RtpVideoType videoType = kRtpVideoNone;
  Vp8FrameKind frameKind = kVp8DeltaFrame;
  bool nonReference = false;
  bool beginningOfPartition = false;
  int partitionId = 0;
  bool hasPictureId = false;
  bool hasTl0PicIdx = false;
  bool hasTid = false;
  bool hasKeyIdx = false;
  int pictureId = -1;
  int tl0PicIdx = -1;
  int tid = -1;
  int layerSync = 0;
  int keyIdx = 0;
  int frameWidth = 0;
  int frameHeight = 0;
  const uint8_t* data = nullptr;
  size_t dataLength = 0;
};

class Vp8PayloadParser {
 public:
  Vp8PayloadParser(int32_t traceId, const uint8_t* data, size_t length,
                   RtpVideoType videoType)
      : traceId_(traceId), data_(data), length_(length), type_(videoType) {}

  // False for a descriptor that runs out of bytes, a partition id of 9 or
  // more, or a key frame under 10 payload bytes.
  bool Parse(Vp8PayloadInfo& info) const;

 private:
  int32_t traceId_;
  const uint8_t* data_;
  size_t length_;
  RtpVideoType type_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_VP8PAYLOADPARSER_H_
