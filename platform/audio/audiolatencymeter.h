// The latencies one stream's audio met, as a histogram of quarter
// milliseconds from -50 ms to 500 ms (what lies beyond counts at the edge):
// it takes no memory as audio moves, so the streams' own threads add to it,
// and tells its median and 95th percentile when the stream stops.
#ifndef PLATFORM_AUDIO_AUDIOLATENCYMETER_H_
#define PLATFORM_AUDIO_AUDIOLATENCYMETER_H_

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

class AudioLatencyMeter {
 public:
  void Add(int64_t nanos);
  void Clear();
  uint64_t count() const;
  // The latency below which a share |q| (0..1) of those added lie, in ms;
  // 0 when none was.
  double PercentileMs(double q) const;
  // "latency median 14.2 ms, p95 19.0 ms"; empty when none was added.
  std::string Summary() const;

 private:
  static constexpr int64_t kLowestUs = -50000;
  static constexpr int64_t kStepUs = 250;
  static constexpr size_t kBins = 2201;

  mutable std::mutex mutex_;
  std::array<uint32_t, kBins> bins_{};
  uint64_t count_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_AUDIO_AUDIOLATENCYMETER_H_
