// Probabilities averaged over square blocks of an image: one float per
// block of s by s pixels (the last block row and column may be partial).
// With s = 1 it holds one value per pixel.
#ifndef VESK_EFFECTS_PROBABILITYIMAGE_H_
#define VESK_EFFECTS_PROBABILITYIMAGE_H_

#include <vector>

namespace vesk_effects {

class ProbabilityImage {
 public:
  // Every size must be positive, else the error line and an image that
  // holds nothing (valid() false).
  ProbabilityImage(int width, int height, int block_size);

  // Each block becomes the mean of the |width| by |height| |values| it
  // covers; the size must be the image's full size.
  bool Accumulate(const float* values, int width, int height);

  bool valid() const { return !blocks_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int block_size() const { return block_size_; }
  int grid_width() const { return grid_width_; }
  int grid_height() const { return grid_height_; }
  float weight() const { return weight_; }
  void set_weight(float weight) { weight_ = weight; }
  float* data() { return blocks_.data(); }
  const float* data() const { return blocks_.data(); }
  float block(int column, int row) const { return blocks_[row * grid_width_ + column]; }

 private:
  const int width_;
  const int height_;
  const int block_size_;
  const int grid_width_;
  const int grid_height_;
  float weight_ = 1.0f;
  std::vector<float> blocks_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_PROBABILITYIMAGE_H_
