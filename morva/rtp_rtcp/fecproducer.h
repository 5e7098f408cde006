// Collects the protected media packets of a video stream into groups of
// frames, generates their parity packets when a group is complete and wraps
// them in RED.
#ifndef MORVA_RTP_RTCP_FECPRODUCER_H_
#define MORVA_RTP_RTCP_FECPRODUCER_H_

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "morva/rtp_rtcp/forwarderrorcorrection.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"

namespace morva {

class RedPacket {
 public:
  explicit RedPacket(size_t capacity) : data_(capacity, 0) {}
  uint8_t* data() { return data_.data(); }
  size_t length() const { return length_; }
  void SetLength(size_t length) { length_ = length; }

 private:
  std::vector<uint8_t> data_;
  size_t length_ = 0;
};

class FecProducer {
 public:
  explicit FecProducer(ForwardErrorCorrection* fec);
  ~FecProducer();

  // Taken up by the next group.
  void SetFecParameters(const FecProtectionParams& params,
                        int numFirstPartition);
  // A copy of the protected media packet; generates parity once the group
  // is complete. 0, or the generation's -1.
  int AddRtpPacketAndGenerateFec(const uint8_t* data, uint16_t payloadLength,
                                 uint16_t headerLength);
  bool FecAvailable() const { return !fecPackets_.empty(); }
  // The next parity packet in RED behind the last media packet's header of
  // |headerLength| bytes; null when none is waiting.
  std::unique_ptr<RedPacket> GetFecPacket(uint8_t redPayloadType,
                                          uint8_t fecPayloadType,
                                          uint16_t sequenceNumber,
                                          uint16_t headerLength);
  size_t MediaPacketCount() const { return mediaPackets_.size(); }

 private:
  int Overhead() const;
  bool MinimumMediaPacketsReached() const;
  void DeleteMediaPackets();

  ForwardErrorCorrection* fec_;
  std::list<std::unique_ptr<ForwardErrorCorrection::Packet>> mediaPackets_;
  ForwardErrorCorrection::PacketList fecPackets_;
  int numFrames_ = 0;
  int numFirstPartition_ = 0;
  int minimumMediaPackets_ = 1;
  bool incompleteFrame_ = false;
  FecProtectionParams params_;
  FecProtectionParams newParams_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_FECPRODUCER_H_
