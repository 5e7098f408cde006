// A ring of the most recently sent RTP packets, looked up by sequence number
// for retransmission and paced sending.
#ifndef MORVA_RTP_RTCP_SENTPACKETHISTORY_H_
#define MORVA_RTP_RTCP_SENTPACKETHISTORY_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class RtpClock;

enum StorageType {
  kDontStore = 0,
  kDontRetransmit = 1,
  kAllowRetransmission = 2,
};

class SentPacketHistory {
 public:
  explicit SentPacketHistory(RtpClock* clock);
  ~SentPacketHistory();

  void SetStorePacketsStatus(bool enable, uint16_t numberToStore);
  bool StorePackets() const;

  // 0, or -1 when |length| exceeds the slots' buffer size.
  int32_t PutRTPPacket(const uint8_t* packet, uint16_t length,
                       uint16_t maxPacketLength, StorageType type);

  // True when |sequenceNumber| was found and copied to |buffer| (|length| in:
  // its size, out: the packet's). A packet resent less than |minElapsedMs|
  // ago gives true with |length| 0.
  bool GetRTPPacket(uint16_t sequenceNumber, uint32_t minElapsedMs,
                    uint8_t* buffer, uint16_t* length, uint32_t* storedTimeMs,
                    StorageType* type);

  void UpdateResendTime(uint16_t sequenceNumber);

 private:
  void Allocate(uint16_t numberToStore);
  void Free();
  bool FindSequenceNumber(uint16_t sequenceNumber, int32_t& index) const;

  RtpClock* clock_;
  std::unique_ptr<CriticalSectionWrapper> critsect_;
  bool store_ = false;
  int32_t prevIndex_ = 0;  // the next slot to write
  uint16_t maxPacketLength_ = 0;
  std::vector<std::vector<uint8_t>> storedPackets_;
  std::vector<uint16_t> storedSeqNums_;
  std::vector<uint16_t> storedLengths_;
  std::vector<uint32_t> storedTimes_;
  std::vector<uint32_t> storedResendTimes_;
  std::vector<StorageType> storedTypes_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_SENTPACKETHISTORY_H_
