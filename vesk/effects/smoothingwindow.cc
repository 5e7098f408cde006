/*
 * Keeps a running sum over a ring buffer, so the mean needs no pass over the stored values.
 */
#include "vesk/effects/smoothingwindow.h"

namespace vesk_effects {

void SmoothingWindow::Add(float value) {
  if (count_ == kSize) {
    const double old = values_[next_];
    sum_ -= old;
    sum_of_squares_ -= old * old;
  } else {
    ++count_;
  }
  values_[next_] = value;
  sum_ += value;
  sum_of_squares_ += static_cast<double>(value) * value;
  // Wraps from 4 to 0; in a full window this slot holds the oldest value.
  next_ = (next_ + 1) % kSize;
}

double SmoothingWindow::Mean() const { return count_ > 0 ? sum_ / count_ : 0.0; }

void SmoothingWindow::Fill(float value) {
  for (int i = 0; i < kSize; ++i) Add(value);
}

}  // namespace vesk_effects
