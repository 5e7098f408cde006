// An exponential filter in 32-bit floats whose forgetting can be raised to
// a power (a time difference), with an optional ceiling.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMEXPFILTER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMEXPFILTER_H_

namespace morva {

class VCMExpFilter {
 public:
  static constexpr float kValueUnset = -1.0f;

  explicit VCMExpFilter(float alpha, float max = kValueUnset)
      : alpha_(alpha), filtered_(kValueUnset), max_(max) {}

  // Empties the filter; the ceiling stays.
  void Reset(float alpha);
  // Takes |sample| with the forgetting alpha^|exp|; the new value.
  float Apply(float exp, float sample);
  void UpdateBase(float alpha) { alpha_ = alpha; }
  // kValueUnset while empty.
  float Value() const { return filtered_; }

 private:
  float alpha_;
  float filtered_;
  float max_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMEXPFILTER_H_
