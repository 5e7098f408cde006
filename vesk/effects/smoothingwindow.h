// A moving average over the last five values.
#ifndef VESK_EFFECTS_SMOOTHINGWINDOW_H_
#define VESK_EFFECTS_SMOOTHINGWINDOW_H_

#include <array>
#include <cstdint>

namespace vesk_effects {

class SmoothingWindow {
 public:
  static constexpr int kSize = 5;

  // Once the window is full, the oldest value makes room.
  void Add(float value);
  // Sum / count; 0 while empty.
  double Mean() const;
  // The window holding |value| five times.
  void Fill(float value);
  int count() const { return count_; }

 private:
  int32_t count_ = 0;
  int32_t next_ = 0;
  double sum_ = 0;
  double sum_of_squares_ = 0;
  std::array<float, kSize> values_{};
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_SMOOTHINGWINDOW_H_
