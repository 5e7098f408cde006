// Packet rate and bit rate over ten measurement windows. Packets are counted
// on the sending or receiving thread, windows closed by the module's process
// thread and the rates read by the API's: every member locks.
#ifndef MORVA_RTP_RTCP_BITRATETRACKER_H_
#define MORVA_RTP_RTCP_BITRATETRACKER_H_

#include <cstdint>
#include <mutex>

namespace morva {

class RtpClock;

class BitrateTracker {
 public:
  explicit BitrateTracker(RtpClock* clock);

  // One packet of |bytes|.
  void Update(uint32_t bytes);
  // Closes a window when more than 100 ms passed; the module calls it every
  // 10 ms.
  void Process();
  // Bits per second including what was counted since the last window.
  uint32_t BitrateNow() const;
  uint32_t BitrateLast() const;
  uint32_t PacketRate() const;

 private:
  static constexpr int kWindows = 10;

  RtpClock* clock_;
  mutable std::mutex mutex_;
  uint32_t packetRate_ = 0;
  uint32_t bitrate_ = 0;
  int index_ = 0;
  uint32_t packetRateArray_[kWindows] = {};
  uint32_t bitrateArray_[kWindows] = {};
  uint32_t bitrateDiffMs_[kWindows] = {};
  uint32_t timeLastRateUpdate_;
  uint32_t bytesCount_ = 0;
  uint32_t packetCount_ = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_BITRATETRACKER_H_
