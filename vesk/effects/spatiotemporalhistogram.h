// One histogram per byte of an image over time: for every byte position,
// how many of the frames added hold a value of each bin there.
#ifndef VESK_EFFECTS_SPATIOTEMPORALHISTOGRAM_H_
#define VESK_EFFECTS_SPATIOTEMPORALHISTOGRAM_H_

#include <cstdint>
#include <vector>

namespace vesk_effects {

class SpatioTemporalHistogram {
 public:
  // |elements_per_row| bytes a row (4 per pixel), |rows| rows, values
  // binned by >> |bin_size_exp|. Once; every argument positive.
  bool Init(int elements_per_row, int rows, int bin_size_exp);
  // Each byte's bin counter up (or down) by one, in 8 bits; the sample count
  // with it.
  void Add(const uint8_t* image);
  void Subtract(const uint8_t* image);
  // For each byte, the share of the samples in its bin (0 without samples).
  void GetProb(const uint8_t* image, float* prob) const;

  int64_t sample_count() const { return sample_count_; }
  int bins() const { return bins_; }
  // The counter of byte |element| at |bin|.
  uint8_t counter(int64_t element, int bin) const { return counters_[element * bins_ + bin]; }

 private:
  bool Check(const void* image) const;

  bool initialized_ = false;
  int64_t elements_ = 0;  // per image
  int bin_size_exp_ = 0;
  int bins_ = 0;
  std::vector<uint8_t> counters_;
  int64_t sample_count_ = 0;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_SPATIOTEMPORALHISTOGRAM_H_
