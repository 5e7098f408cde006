// Receive rate over the last two seconds of samples.
#ifndef MORVA_RTP_RTCP_WINDOWBITRATE_H_
#define MORVA_RTP_RTCP_WINDOWBITRATE_H_

#include <cstdint>
#include <deque>

namespace morva {

class WindowBitrate {
 public:
  void Init();
  void Update(uint32_t bytes, int64_t nowMs);
  uint32_t BitRate(int64_t nowMs);

 private:
  void EraseOld(int64_t nowMs);

  struct Sample {
    uint32_t bytes;
    int64_t timeMs;
  };
  std::deque<Sample> samples_;
  uint64_t bytes_ = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_WINDOWBITRATE_H_
