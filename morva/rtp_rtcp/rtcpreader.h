// Reads a compound RTCP packet one element at a time.
#ifndef MORVA_RTP_RTCP_RTCPREADER_H_
#define MORVA_RTP_RTCP_RTCPREADER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morva {

enum class RtcpElementKind {
  kNone,
  kReceiverReport,
  kSenderReport,
  kReportBlock,
  kSdesChunk,
  kBye,
  kExtendedJitterReport,
  kExtendedJitterItem,
  kGenericNack,
  kNackItem,
  kPli,
  kRpsi,
  kSli,
  kSliItem,
  kApplicationFeedback,
  kRemb,
  kRembItem,
  kTmmbr,
  kTmmbrItem,
  kTmmbn,
  kTmmbnItem,
  kFir,
  kFirItem,
  kSrRequest,
  kXrVoipMetrics,
  kApp,
  kAppItem,
};

enum RtcpPacketTypeFlags : uint32_t {
  kRtcpReport = 0x1,
  kRtcpSr = 0x2,
  kRtcpRr = 0x4,
  kRtcpBye = 0x8,
  kRtcpPli = 0x10,
  kRtcpNack = 0x20,
  kRtcpFir = 0x40,
  kRtcpTmmbr = 0x80,
  kRtcpTmmbn = 0x100,
  kRtcpSrReq = 0x200,
  kRtcpXrVoipMetric = 0x400,
  kRtcpApp = 0x800,
  kRtcpSli = 0x4000,
  kRtcpRpsi = 0x8000,
  kRtcpRemb = 0x10000,
  kRtcpTransmissionTimeOffset = 0x20000,
};

struct RtcpVoipMetrics {
  uint8_t lossRate = 0;
  uint8_t discardRate = 0;
  uint8_t burstDensity = 0;
  uint8_t gapDensity = 0;
  uint16_t burstDuration = 0;
  uint16_t gapDuration = 0;
  uint16_t roundTripDelay = 0;
  uint16_t endSystemDelay = 0;
  uint8_t signalLevel = 0;
  uint8_t noiseLevel = 0;
  uint8_t RERL = 0;
  uint8_t Gmin = 0;
  uint8_t Rfactor = 0;
  uint8_t extRfactor = 0;
  uint8_t MOSLQ = 0;
  uint8_t MOSCQ = 0;
  uint8_t RXconfig = 0;
  uint16_t JBnominal = 0;
  uint16_t JBmax = 0;
  uint16_t JBabsMax = 0;
};

// The fields of one element; which are set depends on the kind.
struct RtcpElement {
  RtcpElementKind kind = RtcpElementKind::kNone;
  // Sender SSRC of reports, BYE, APP, feedback and XR (the originator).
  uint32_t senderSsrc = 0;
  // Media source SSRC of feedback messages; source SSRC of report blocks,
  // SDES chunks, TMMBR/TMMBN/FIR items and the XR VoIP metrics block.
  uint32_t mediaSsrc = 0;
  uint8_t count = 0;  // report blocks, items, or the APP subtype

  // Sender report.
  uint32_t ntpSeconds = 0;
  uint32_t ntpFraction = 0;
  uint32_t rtpTimestamp = 0;
  uint32_t senderPacketCount = 0;
  uint32_t senderOctetCount = 0;

  // Report block.
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;
  uint32_t extendedHighestSequenceNumber = 0;
  uint32_t jitter = 0;  // also the extended jitter item
  uint32_t lastSr = 0;
  uint32_t delaySinceLastSr = 0;

  // SDES chunk.
  std::string cname;  // up to 255 characters

  // NACK item.
  uint16_t packetId = 0;
  uint16_t bitmask = 0;

  // SLI item.
  uint16_t firstMb = 0;
  uint16_t numberOfMb = 0;
  uint8_t pictureId = 0;

  // RPSI.
  uint8_t payloadType = 0;
  uint8_t nativeBitString[30] = {};
  uint16_t numberOfValidBits = 0;

  // REMB item: rate in bit/s. TMMBR/TMMBN item: rate in kbit/s.
  uint32_t bitrate = 0;
  uint16_t measuredOverhead = 0;
  std::vector<uint32_t> ssrcs;  // up to 255

  // FIR item.
  uint8_t commandSequenceNumber = 0;

  // XR VoIP metrics.
  RtcpVoipMetrics metrics;

  // APP and APP item.
  uint32_t name = 0;
  std::vector<uint8_t> data;  // up to 128 bytes

  // Bytes from the reading position to the end of its RTCP packet.
  size_t lengthLeft = 0;
};

class RtcpReader {
 public:
  RtcpReader(const uint8_t* data, size_t length, bool reducedSizeAllowed);

  bool IsValid() const { return valid_; }
  RtcpElementKind Begin();
  RtcpElementKind Iterate();
  RtcpElementKind Kind() const { return current().kind; }
  const RtcpElement& Element() const { return current(); }
  size_t LengthLeft() const { return current().lengthLeft; }

 private:
  const RtcpElement& current() const;
  // Reads packets from the top-level position until one yields elements or
  // the compound ends.
  void ReadNextPacket();
  // Each reads one packet [packet, end) with |end| inside the buffer.
  void ReadSr(const uint8_t* p, const uint8_t* end, bool sender);
  void ReadSdes(const uint8_t* p, const uint8_t* end);
  void ReadBye(const uint8_t* p, const uint8_t* end);
  void ReadApp(const uint8_t* p, const uint8_t* end);
  void ReadExtendedJitter(const uint8_t* p, const uint8_t* end);
  void ReadTransportFeedback(const uint8_t* p, const uint8_t* end);
  void ReadPayloadFeedback(const uint8_t* p, const uint8_t* end);
  void ReadXr(const uint8_t* p, const uint8_t* end);
  RtcpElement& Push(RtcpElementKind kind, const uint8_t* at,
                    const uint8_t* end);

  const uint8_t* data_;
  size_t length_;
  bool valid_ = false;
  const uint8_t* pos_ = nullptr;
  // The elements of the packet being read.
  std::vector<RtcpElement> elements_;
  size_t index_ = 0;
  RtcpElement none_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTCPREADER_H_
