#include "pbwire/io/zero_copy_stream_impl_lite.h"

#include <algorithm>

#include "pbwire/stubs/common.h"

namespace pbwire {

namespace {
const char kZeroCopyUnit[] = "pbwire/io/zero_copy_stream_impl_lite.cc";
}  // namespace

ArrayOutputStream::ArrayOutputStream(void* data, int size, int block_size)
    : data_(static_cast<uint8_t*>(data)),
      size_(size),
      block_size_(block_size > 0 ? block_size : size),
      position_(0),
      last_returned_size_(0) {}

bool ArrayOutputStream::Next(void** data, int* size) {
  if (position_ < size_) {
    last_returned_size_ = std::min(block_size_, size_ - position_);
    *data = data_ + position_;
    *size = last_returned_size_;
    position_ += last_returned_size_;
    return true;
  }
  last_returned_size_ = 0;
  return false;
}

void ArrayOutputStream::BackUp(int count) {
  PBWIRE_CHECK_GT(last_returned_size_, 0, kZeroCopyUnit)
      << "BackUp() can only be called after a successful Next().";
  PBWIRE_CHECK_LE(count, last_returned_size_, kZeroCopyUnit);
  PBWIRE_CHECK_GE(count, 0, kZeroCopyUnit);
  position_ -= count;
  last_returned_size_ = 0;
}

int64_t ArrayOutputStream::ByteCount() const { return position_; }

ArrayInputStream::ArrayInputStream(const void* data, int size, int block_size)
    : data_(static_cast<const uint8_t*>(data)),
      size_(size > 0 ? size : 0),
      block_size_(block_size > 0 ? block_size : size_),
      position_(0),
      last_returned_size_(0) {}

bool ArrayInputStream::Next(const void** data, int* size) {
  if (position_ < size_) {
    last_returned_size_ = std::min(block_size_, size_ - position_);
    *data = data_ + position_;
    *size = last_returned_size_;
    position_ += last_returned_size_;
    return true;
  }
  last_returned_size_ = 0;
  return false;
}

void ArrayInputStream::BackUp(int count) {
  PBWIRE_CHECK_GT(last_returned_size_, 0, kZeroCopyUnit)
      << "BackUp() can only be called after a successful Next().";
  PBWIRE_CHECK_LE(count, last_returned_size_, kZeroCopyUnit);
  PBWIRE_CHECK_GE(count, 0, kZeroCopyUnit);
  position_ -= count;
  last_returned_size_ = 0;
}

bool ArrayInputStream::Skip(int count) {
  if (count < 0) return false;
  last_returned_size_ = 0;
  if (count > size_ - position_) {
    position_ = size_;
    return false;
  }
  position_ += count;
  return true;
}

int64_t ArrayInputStream::ByteCount() const { return position_; }

}  // namespace pbwire
