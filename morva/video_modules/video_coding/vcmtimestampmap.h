// A ring of RTP time stamps with a pointer each: what was sent to a decoder,
// found again by the time stamp of what came out.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTIMESTAMPMAP_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTIMESTAMPMAP_H_

#include <cstdint>
#include <vector>

namespace morva {

class VCMTimestampMap {
 public:
  // Room for |length| - 1 entries; 10 places when |length| is 0 or less.
  explicit VCMTimestampMap(int32_t length = 10);

  void Reset();
  // 0, or -1 when the oldest entry made room for it.
  int32_t Add(uint32_t timestamp, void* data);
  // The entry of |timestamp|, dropping the older ones before it; null when
  // it is not there.
  void* Pop(uint32_t timestamp);

 private:
  struct Entry {
    uint32_t timestamp = 0;
    void* data = nullptr;
  };
  bool IsEmpty() const { return nextAddIx_ == nextPopIx_; }

  std::vector<Entry> map_;
  size_t nextAddIx_;
  size_t nextPopIx_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTIMESTAMPMAP_H_
