#include "vesk/base/bandwidthsmoothing.h"

#include "vesk/base/timeutils.h"

namespace vesk_base {

SampleWindow::SampleWindow(size_t capacity)
    : count_(0),
      next_index_(0),
      sum_(0.0),
      // At least one slot: with none, Add would index an empty array and
      // divide by zero to advance.
      samples_(capacity > 0 ? capacity : 1, 0) {}

void SampleWindow::Add(int value) {
  if (count_ == samples_.size()) {
    sum_ -= samples_[next_index_];
  } else {
    ++count_;
  }
  samples_[next_index_] = value;
  sum_ += value;
  next_index_ = (next_index_ + 1) % samples_.size();
}

double SampleWindow::Mean() const {
  return count_ == 0 ? 0.0 : sum_ / static_cast<double>(count_);
}

SmoothedBandwidth::SmoothedBandwidth(int initial_bandwidth_guess,
                                     uint32_t time_between_increases,
                                     double percent_increase, size_t samples)
    : time_between_increases_(time_between_increases),
      percent_increase_(percent_increase < 1.0 ? 1.0 : percent_increase),
      time_at_last_change_(0),
      last_change_set_(false),
      bandwidth_estimation_(initial_bandwidth_guess),
      accumulator_(samples) {}

bool SmoothedBandwidth::AddMeasurement(uint32_t sample_time, int bandwidth) {
  if (bandwidth < 0) return false;

  accumulator_.Add(bandwidth);
  const int mean = static_cast<int>(accumulator_.Mean());
  const int old_estimate = bandwidth_estimation_;

  if (mean < bandwidth_estimation_) {
    time_at_last_change_ = sample_time;
    last_change_set_ = true;
    bandwidth_estimation_ = mean;
    return true;
  }

  const double threshold_d = percent_increase_ * bandwidth_estimation_;
  if (threshold_d > 2147483647.0) return false;
  const int threshold = static_cast<int>(threshold_d);

  if (mean < threshold) {
    // Close to the estimate: keep it and start waiting again.
    time_at_last_change_ = sample_time;
    last_change_set_ = true;
  } else if (
      // The wait is compared across the clock's wrap. A plain unsigned
      // comparison lets a raise through at once when the sum of the last
      // change and the interval wraps past 0, and none for 49 days once the
      // clock has wrapped since the last change; without any change yet
      // there is no wait to compare, so a raise may come.
      !last_change_set_ ||
      TimeDiff(sample_time, time_at_last_change_ + time_between_increases_) >=
          0) {
    time_at_last_change_ = sample_time;
    last_change_set_ = true;
    bandwidth_estimation_ = threshold == 0 ? mean / 2 : threshold;
  }
  return bandwidth_estimation_ != old_estimate;
}

}  // namespace vesk_base
