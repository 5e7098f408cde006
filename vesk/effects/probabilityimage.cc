/*
 * Averages a full-size probability map into a coarser grid of square blocks. The constructor fixes
 * the grid size but fills the block vector only when every size is positive, so an empty vector
 * marks an image that Accumulate refuses. Accumulate replaces the earlier contents on each call,
 * first summing pixels into blocks and then dividing.
 */
#include "vesk/effects/probabilityimage.h"

#include "vesk/base/logging.h"

namespace vesk_effects {

namespace {

int ProbabilityGridSize(int size, int block_size) {
  // Rounds up so that a partial block at the edge gets its own cell: 10 pixels in blocks of 4 give
  // (10 + 3) / 4 = 3.
  return size > 0 && block_size > 0 ? (size + block_size - 1) / block_size : 0;
}

}  // namespace

ProbabilityImage::ProbabilityImage(int width, int height, int block_size)
    : width_(width),
      height_(height),
      block_size_(block_size),
      grid_width_(ProbabilityGridSize(width, block_size)),
      grid_height_(ProbabilityGridSize(height, block_size)) {
  if (width_ <= 0 || height_ <= 0 || block_size_ <= 0 || grid_width_ <= 0 || grid_height_ <= 0) {
    LOG(LS_ERROR) << "Cannot construct with non-positive " << "width (" << width_ << "), "
                  << "height (" << height_ << "), " << "subsample width (" << grid_width_
                  << "), " << "subsample height (" << grid_height_ << ") or "
                  << "subsample region size (" << block_size_ << ")";
    return;
  }
  blocks_.assign(static_cast<size_t>(grid_width_) * grid_height_, 0.0f);
}

bool ProbabilityImage::Accumulate(const float* values, int width, int height) {
  if (width != width_ || height != height_) {
    LOG(LS_ERROR) << "Invalid width (" << width << ") or " << "height (" << height << "). "
                  << "Expected width (" << width_ << ") and " << "height (" << height_ << ").";
    return false;
  }
  if (values == nullptr) {
    LOG(LS_ERROR) << "Prob_image must not be NULL.";
    return false;
  }
  if (!valid()) return false;
  if (block_size_ == 1) {
    // With one pixel per block the values already are the means.
    blocks_.assign(values, values + static_cast<size_t>(width_) * height_);
    return true;
  }
  std::fill(blocks_.begin(), blocks_.end(), 0.0f);
  for (int row = 0; row < height_; ++row) {
    float* blocks = blocks_.data() + static_cast<size_t>(row / block_size_) * grid_width_;
    const float* line = values + static_cast<size_t>(row) * width_;
    for (int column = 0; column < width_; ++column) blocks[column / block_size_] += line[column];
  }
  // Whole blocks cover s * s pixels; the last row and column of blocks
  // cover what is left of the image.
  const int last_rows = height_ % block_size_, last_columns = width_ % block_size_;
  for (int by = 0; by < grid_height_; ++by) {
    // For height 10 and blocks of 4, last_rows is 2, so the third block row divides by 2 rows, not
    // 4. A remainder of 0 means the last block is whole.
    const int rows = by == grid_height_ - 1 && last_rows != 0 ? last_rows : block_size_;
    for (int bx = 0; bx < grid_width_; ++bx) {
      const int columns = bx == grid_width_ - 1 && last_columns != 0 ? last_columns : block_size_;
      blocks_[static_cast<size_t>(by) * grid_width_ + bx] /= static_cast<float>(rows * columns);
    }
  }
  return true;
}

}  // namespace vesk_effects
