// Two classes of probability values, a low and a high one, refined by one
// two-means step per frame: each class's count, sums and mean.
#ifndef VESK_EFFECTS_PROBABILITYCLUSTERS_H_
#define VESK_EFFECTS_PROBABILITYCLUSTERS_H_

#include <cstdint>

namespace vesk_effects {

class ProbabilityClusters {
 public:
  ProbabilityClusters(float mean0, float mean1);

  // One step over |values|: each joins the class whose mean it is nearer
  // to (split at the midpoint of the two means); a class that gets no
  // value keeps its mean.
  void Recluster(const float* values, int64_t count);

  // The class with the smaller mean (class 1 when the means are equal).
  int low() const { return mean_[1] > mean_[0] ? 0 : 1; }
  int high() const { return 1 - low(); }
  int64_t count(int c) const { return count_[c]; }
  double sum(int c) const { return sum_[c]; }
  float mean(int c) const { return mean_[c]; }
  // Sum of squares / count - mean^2 (not below 0); 0 for an empty class.
  double variance(int c) const;
  double deviation(int c) const;

 private:
  int64_t count_[2] = {0, 0};
  double sum_[2] = {0, 0};
  double sum_of_squares_[2] = {0, 0};
  float mean_[2];
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_PROBABILITYCLUSTERS_H_
