// The background model: for every byte of the image, a histogram of its
// values over the last frames of a history (the spatio-temporal
// probability), refined once the history holds enough frames by colour
// histograms of the pixels taken for background and for foreground, then
// smoothed over blocks of two sizes. A two-means split of the
// probabilities into a low and a high class turns them into an alpha mask.
#ifndef VESK_EFFECTS_BACKGROUNDMODEL_H_
#define VESK_EFFECTS_BACKGROUNDMODEL_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "vesk/effects/aggregatehistogram.h"
#include "vesk/effects/backgroundmodelbase.h"
#include "vesk/effects/probabilityclusters.h"
#include "vesk/effects/probabilityimage.h"
#include "vesk/effects/spatiotemporalhistogram.h"

namespace vesk_effects {

class BackgroundModel : public BackgroundModelBase {
 public:
  // The aggregate histograms take part once the history is more than this
  // share full.
  static constexpr double kAggregateShare = 0.2;

  BackgroundModel(int width, int height);
  ~BackgroundModel() override;

  // Values binned by >> |bin_size_exp|, |history_length| frames kept (the
  // 8-bit counters hold at most 255), probabilities smoothed over blocks
  // of |first_block_size| pixels and over |second_block_size| of those
  // blocks. Once; every argument positive.
  bool Init(int bin_size_exp, uint8_t history_length, int first_block_size,
            int second_block_size);
  // The weights of the per-pixel, first-block and second-block
  // probabilities.
  void SetWeights(float w1, float w3, float w4);

  void Update(const uint8_t* image, bool update_model) override;
  void AddFrame(const uint8_t* image) override;
  void ProbToAlpha(uint8_t* image) override;

  bool initialized() const { return initialized_; }
  int64_t history_samples() const { return st_histogram_ ? st_histogram_->sample_count() : 0; }
  // The combined background probability of each pixel after Update.
  const float* probabilities() const { return p1_ ? p1_->data() : nullptr; }
  const ProbabilityClusters& clusters() const { return clusters_; }
  const AggregateHistogram* background_histogram() const { return background_histogram_.get(); }
  const AggregateHistogram* foreground_histogram() const { return foreground_histogram_.get(); }

 private:
  // A non-null image and an initialised model, else the error line.
  bool Usable(const void* image) const;
  // The background and foreground colour histograms learn from the pixels
  // beyond thresholds set by the low class.
  void FeedAggregateHistograms(const uint8_t* image);

  bool initialized_ = false;
  int64_t pixels_ = 0;
  std::unique_ptr<SpatioTemporalHistogram> st_histogram_;
  std::unique_ptr<AggregateHistogram> background_histogram_;
  std::unique_ptr<AggregateHistogram> foreground_histogram_;
  std::vector<float> channel_prob_;
  std::unique_ptr<ProbabilityImage> p1_;
  std::unique_ptr<ProbabilityImage> p2_;
  std::unique_ptr<ProbabilityImage> p3_;
  std::unique_ptr<ProbabilityImage> p4_;
  ProbabilityClusters clusters_{0.3f, 0.31f};
  uint8_t history_length_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> history_;
  int next_slot_ = 0;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_BACKGROUNDMODEL_H_
