// Holds the sequence numbers of packets waiting for paced sending and lets
// them out at a target bit rate.
#ifndef MORVA_RTP_RTCP_PACINGBUCKET_H_
#define MORVA_RTP_RTCP_PACINGBUCKET_H_

#include <cstdint>
#include <deque>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class PacingBucket {
 public:
  PacingBucket();
  ~PacingBucket();

  void Fill(uint16_t sequenceNumber, uint16_t bytes);
  bool Empty() const;
  void Reset();
  // Adds the allowance of |elapsedMs| at |targetKbps| (with 5% headroom).
  void UpdateBytesPerInterval(uint32_t elapsedMs, uint16_t targetKbps);
  // The sequence number to send now, or -1.
  int32_t GetNextPacket();

 private:
  struct Packet {
    uint16_t sequenceNumber;
    uint16_t length;
  };

  std::unique_ptr<CriticalSectionWrapper> critsect_;
  uint32_t accumulator_ = 0;
  int32_t bytesRemainingTotal_ = 0;
  int32_t bytesRemainingInterval_ = 0;
  std::deque<Packet> packets_;
  bool first_ = true;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_PACINGBUCKET_H_
