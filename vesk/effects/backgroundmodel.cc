/*
 * Estimates for each pixel how likely it is to be background and writes the inverse as alpha.
 * AddFrame feeds the history, Update scores an image against it into p1_, and ProbToAlpha maps the
 * p1_ and class statistics left by the last Update, so it has to follow Update for the same image.
 * Until Init has succeeded, these calls log an error and do nothing.
 */
#include "vesk/effects/backgroundmodel.h"

#include <algorithm>
#include <cstring>

#include "vesk/base/logging.h"

namespace vesk_effects {

BackgroundModel::BackgroundModel(int width, int height) : BackgroundModelBase(width, height) {}

BackgroundModel::~BackgroundModel() = default;

bool BackgroundModel::Init(int bin_size_exp, uint8_t history_length, int first_block_size,
                           int second_block_size) {
  if (initialized_) {
    LOG(LS_ERROR) << "Cannot Init twice!";
    return false;
  }
  if (width() <= 0 || height() <= 0 || bin_size_exp <= 0 || history_length == 0 ||
      first_block_size <= 0 || second_block_size <= 0) {
    LOG(LS_ERROR) << "Invalid params, all params must be positive.";
    return false;
  }
  st_histogram_ = std::make_unique<SpatioTemporalHistogram>();
  background_histogram_ = std::make_unique<AggregateHistogram>();
  foreground_histogram_ = std::make_unique<AggregateHistogram>();
  // Each byte counts as a column of its own, hence 4 * width(); the alpha byte is counted too, but
  // Update leaves it out of its mean.
  if (!st_histogram_->Init(4 * width(), height(), bin_size_exp) ||
      !background_histogram_->Init(width(), height(), bin_size_exp) ||
      !foreground_histogram_->Init(width(), height(), bin_size_exp)) {
    // Dropping all three lets Init be tried again, since a histogram that did succeed would refuse
    // a second Init.
    st_histogram_.reset();
    background_histogram_.reset();
    foreground_histogram_.reset();
    LOG(LS_ERROR) << "Failed to initialize st_histogram_, "
                  << "background_pixel_histogram_ or " << "foreground_pixel_histogram.";
    return false;
  }
  pixels_ = int64_t{width()} * height();
  channel_prob_.assign(static_cast<size_t>(pixels_) * 4, 0.0f);
  p1_ = std::make_unique<ProbabilityImage>(width(), height(), 1);
  p2_ = std::make_unique<ProbabilityImage>(width(), height(), 1);
  p3_ = std::make_unique<ProbabilityImage>(width(), height(), first_block_size);
  // Built on the grid of p3_, so second_block_size counts blocks: sizes 2 and 2 make a full p4_
  // block cover 4 by 4 pixels.
  p4_ = std::make_unique<ProbabilityImage>(p3_->grid_width(), p3_->grid_height(),
                                           second_block_size);
  clusters_ = ProbabilityClusters(0.3f, 0.31f);
  history_length_ = history_length;
  history_.clear();
  history_.resize(history_length);
  next_slot_ = 0;
  initialized_ = true;
  return true;
}

bool BackgroundModel::Usable(const void* image) const {
  if (image == nullptr) {
    LOG(LS_ERROR) << "Image cannot be NULL.";
    return false;
  }
  if (!initialized_) {
    LOG(LS_ERROR) << "Must call Init() first.";
    return false;
  }
  return true;
}

void BackgroundModel::SetWeights(float w1, float w3, float w4) {
  if (!initialized_) {
    LOG(LS_ERROR) << "Must call Init() first.";
    return;
  }
  p1_->set_weight(w1);
  p3_->set_weight(w3);
  p4_->set_weight(w4);
}

void BackgroundModel::AddFrame(const uint8_t* image) {
  if (!Usable(image)) return;
  const size_t bytes = static_cast<size_t>(pixels_) * 4;
  std::unique_ptr<uint8_t[]>& slot = history_[next_slot_];
  if (slot) {
    // The oldest frame must be subtracted before the copy below overwrites its bytes. A slot is
    // empty until the ring first comes round.
    st_histogram_->Subtract(slot.get());
  } else {
    slot = std::make_unique<uint8_t[]>(bytes);
  }
  std::memcpy(slot.get(), image, bytes);
  st_histogram_->Add(slot.get());
  next_slot_ = (next_slot_ + 1) % history_length_;
}

void BackgroundModel::Update(const uint8_t* image, bool update_model) {
  if (!Usable(image)) return;
  float* p1 = p1_->data();
  st_histogram_->GetProb(image, channel_prob_.data());
  for (int64_t i = 0; i < pixels_; ++i) {
    const float* c = &channel_prob_[static_cast<size_t>(i) * 4];
    p1[i] = (c[0] + c[1] + c[2]) * 0.33333334f;
  }
  // Clustering sees the plain history probability, before the colour terms and the smoothing
  // change p1.
  if (update_model) clusters_.Recluster(p1, pixels_);

  // With a history of 5, one frame gives 0.2 and is not enough; two give 0.4.
  if (static_cast<double>(st_histogram_->sample_count()) / history_length_ > kAggregateShare) {
    float* p2 = p2_->data();
    background_histogram_->GetProb(image, p2);
    for (int64_t i = 0; i < pixels_; ++i) p1[i] += 0.5f * p2[i];
    foreground_histogram_->GetProb(image, p2);
    for (int64_t i = 0; i < pixels_; ++i) {
      // The weights are 1 / 8.5 and 5 / 8.5: with shares of at most 1, p1 reaches 1.5 here, and
      // 0.1176 + 1.5 * 0.5882 = 1 keeps the result in range.
      p1[i] = (1.0f - p2[i]) * 0.11764706f + p1[i] * 0.5882353f;
    }
    if (update_model) FeedAggregateHistograms(image);
  }

  p3_->Accumulate(p1, width(), height());
  p4_->Accumulate(p3_->data(), p3_->grid_width(), p3_->grid_height());

  const float w1 = p1_->weight(), w3 = p3_->weight(), w4 = p4_->weight();
  const float total = w1 + w3 + w4;
  // Weights adding up to 0 make each probability 0 instead of dividing by zero.
  const float r = total != 0.0f ? 1.0f / total : 0.0f;
  const int s3 = p3_->block_size(), s4 = p4_->block_size();
  for (int row = 0; row < height(); ++row) {
    const int by3 = row / s3, by4 = by3 / s4;
    float* line = p1 + static_cast<size_t>(row) * width();
    for (int column = 0; column < width(); ++column) {
      const int bx3 = column / s3;
      line[column] = r * (w3 * p3_->block(bx3, by3) + w4 * p4_->block(bx3 / s4, by4) +
                          w1 * line[column]);
    }
  }
}

void BackgroundModel::FeedAggregateHistograms(const uint8_t* image) {
  const int low = clusters_.low();
  const double mean = clusters_.mean(low), deviation = clusters_.deviation(low);
  // For mean 0.5 and deviation 0.1, pixels from 0.522 up train the background, those below 0.408
  // the foreground, and the ones between neither.
  const float t_bg = static_cast<float>(std::clamp(mean + 0.22 * deviation, 0.01, 0.99));
  const float t_fg = static_cast<float>(std::clamp(mean - 0.92 * deviation, 0.01, 0.99));
  background_histogram_->AddWhere(image, p1_->data(), t_bg, true);
  foreground_histogram_->AddWhere(image, p1_->data(), t_fg, false);
}

void BackgroundModel::ProbToAlpha(uint8_t* image) {
  if (!Usable(image)) return;
  const int low = clusters_.low(), high = clusters_.high();
  const double g = 2 * clusters_.deviation(high) + (1 - clusters_.mean(high));
  double d = 0.3 * clusters_.deviation(low) + (1 - clusters_.mean(low)) - g;
  // The floor keeps the divisor positive when the two classes lie close together.
  if (d <= 0.01) d = 0.01;
  const float* p1 = p1_->data();
  for (int64_t i = 0; i < pixels_; ++i) {
    // With low mean 0, high mean 0.31 and no deviation, g is 0.69 and d is 0.31: a probability of
    // 0 gives 255, one of 0.31 gives 0.
    const double v = 255 * (1 - p1[i] - g) / d;
    uint8_t alpha;
    if (v > 254.49) {
      alpha = 255;
    } else if (v < 0.5) {
      alpha = 0;
    } else {
      alpha = static_cast<uint8_t>(v + 0.5);
    }
    image[static_cast<size_t>(i) * 4 + 3] = alpha;
  }
}

}  // namespace vesk_effects
