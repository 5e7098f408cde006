// One colour histogram (blue, green, red) over all pixels of many frames.
#ifndef VESK_EFFECTS_AGGREGATEHISTOGRAM_H_
#define VESK_EFFECTS_AGGREGATEHISTOGRAM_H_

#include <cstdint>
#include <vector>

namespace vesk_effects {

class AggregateHistogram {
 public:
  // A |width| by |height| image of 4-byte pixels, values binned by >>
  // |bin_size_exp|. Once; every argument positive.
  bool Init(int width, int height, int bin_size_exp);
  // Counts the colours of the pixels whose |prob| is at least |threshold|
  // (|above|) or below it.
  void AddWhere(const uint8_t* image, const float* prob, float threshold, bool above);
  // For each pixel, the mean share of its three colours' bins among the
  // pixels counted (0 while none is).
  void GetProb(const uint8_t* image, float* prob) const;

  int64_t sample_count() const { return sample_count_; }
  // The counter of |channel| (0 blue, 1 green, 2 red) at |bin|.
  uint64_t counter(int channel, int bin) const { return counters_[channel * bins_ + bin]; }

 private:
  bool initialized_ = false;
  int64_t pixels_ = 0;
  int bin_size_exp_ = 0;
  int bins_ = 0;
  std::vector<uint64_t> counters_;
  int64_t sample_count_ = 0;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_AGGREGATEHISTOGRAM_H_
