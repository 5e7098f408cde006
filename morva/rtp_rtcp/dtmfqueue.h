// A queue of up to 20 out-of-band telephone events waiting to be sent.
#ifndef MORVA_RTP_RTCP_DTMFQUEUE_H_
#define MORVA_RTP_RTCP_DTMFQUEUE_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class DtmfQueue {
 public:
  static constexpr int kMaxQueue = 20;

  DtmfQueue();
  virtual ~DtmfQueue();

  // -1 when the queue is full.
  int32_t AddDTMF(uint8_t key, uint16_t lengthMs, uint8_t level);
  // The oldest event, or -1 when none is queued.
  int8_t NextDTMF(uint8_t* key, uint16_t* lengthMs, uint8_t* level);
  bool PendingDTMF() const;
  void ResetDTMF();

 private:
  std::unique_ptr<CriticalSectionWrapper> critsect_;
  uint8_t nextEmptyIndex_ = 0;
  uint8_t keys_[kMaxQueue] = {};
  uint16_t lengths_[kMaxQueue] = {};
  uint8_t levels_[kMaxQueue] = {};
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_DTMFQUEUE_H_
