// Writes RTCP packets one after the other into one compound buffer.
#ifndef MORVA_RTP_RTCP_RTCPWRITER_H_
#define MORVA_RTP_RTCP_RTCPWRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "morva/rtp_rtcp/rtcpreader.h"

namespace morva {

struct RtcpReportBlock {
  uint32_t sourceSsrc = 0;
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;  // 24 bits
  uint32_t extendedHighestSequenceNumber = 0;
  uint32_t jitter = 0;
  uint32_t lastSr = 0;
  uint32_t delaySinceLastSr = 0;
};

struct RtcpTmmbrEntry {
  uint32_t ssrc = 0;
  uint32_t bitrateKbit = 0;
  uint16_t packetOverhead = 0;  // 9 bits
};

// Each writer appends one packet and returns 0, or -2 when the packet does
// not fit (a packet of N bytes fits while the position + N stays below the
// capacity); a refused packet leaves the buffer as it was.
class RtcpWriter {
 public:
  static constexpr size_t kMaxPacketLength = 1500;
  static constexpr int kMaxNackItems = 253;
  // An RPSI fits only where its largest form, 24 bytes, would.
  static constexpr size_t kRpsiRoom = 24;

  RtcpWriter() = default;

  int32_t SenderReport(uint32_t ssrc, uint32_t ntpSeconds, uint32_t ntpFraction,
                       uint32_t rtpTimestamp, uint32_t packetCount,
                       uint32_t octetCount,
                       const std::vector<RtcpReportBlock>& blocks);
  int32_t ReceiverReport(uint32_t ssrc,
                         const std::vector<RtcpReportBlock>& blocks);
  // Our CNAME under |ssrc|, then one chunk per (CSRC, CNAME); names are cut
  // to 255 characters.
  int32_t Sdes(uint32_t ssrc, const std::string& cname,
               const std::vector<std::pair<uint32_t, std::string>>& mixed);
  int32_t Bye(uint32_t ssrc, const std::vector<uint32_t>& csrcs);
  // |data| must be a multiple of 4 bytes.
  int32_t App(uint32_t ssrc, uint8_t subtype, uint32_t name,
              const uint8_t* data, uint16_t length);
  int32_t ExtendedJitterReport(uint32_t jitter);
  // Folds |sequenceNumbers| (ascending) into PID/BLP items, at most 253.
  int32_t Nack(uint32_t ssrc, uint32_t remoteSsrc,
               const std::vector<uint16_t>& sequenceNumbers);
  // Folds ascending sequence numbers into (PID, BLP) items, a number at most
  // |maxDistance| above the PID joining its item; at most |maxItems|.
  static std::vector<std::pair<uint16_t, uint16_t>> PackNackItems(
      const uint16_t* list, size_t count, uint16_t maxDistance,
      size_t maxItems);
  // Pre-packed (PID, BLP) items: as many as fit are written, and -2 when
  // not all of them did (nothing when not even one fits).
  int32_t NackItems(uint32_t ssrc, uint32_t remoteSsrc,
                    const std::vector<std::pair<uint16_t, uint16_t>>& items);
  int32_t Pli(uint32_t ssrc, uint32_t remoteSsrc);
  int32_t Sli(uint32_t ssrc, uint32_t remoteSsrc, uint8_t pictureId);
  int32_t Rpsi(uint32_t ssrc, uint32_t remoteSsrc, uint8_t payloadType,
               uint64_t pictureId);
  int32_t Fir(uint32_t ssrc, uint32_t remoteSsrc, uint8_t sequenceNumber);
  int32_t Remb(uint32_t ssrc, uint32_t bitrate,
               const std::vector<uint32_t>& ssrcs);
  int32_t Tmmbr(uint32_t ssrc, const RtcpTmmbrEntry& entry);
  // Entries with a zero rate are left out.
  int32_t Tmmbn(uint32_t ssrc, const std::vector<RtcpTmmbrEntry>& entries);
  int32_t XrVoipMetrics(uint32_t ssrc, uint32_t remoteSsrc,
                        const RtcpVoipMetrics& metrics);

  const uint8_t* data() const { return buffer_; }
  size_t length() const { return pos_; }
  void Reset() { pos_ = 0; }

 private:
  // Room for |bytes| more; the position of the new packet or null.
  uint8_t* Reserve(size_t bytes);
  void Header(uint8_t* p, uint8_t countOrFmt, uint8_t packetType,
              size_t bytes) const;
  void ReportBlocks(uint8_t* p,
                    const std::vector<RtcpReportBlock>& blocks) const;
  int32_t TmmbItems(uint32_t ssrc, uint8_t fmt,
                    const std::vector<RtcpTmmbrEntry>& entries);

  uint8_t buffer_[kMaxPacketLength] = {};
  size_t pos_ = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTCPWRITER_H_
