/*
 * Walks a caller's array block by block and lends pointers into it, so nothing is copied here. One
 * offset tracker holds the position and the size of the last block, and the input and output
 * streams only add their data pointer to its offsets. BackUp is valid once after a successful
 * Next; a Skip of zero or more bytes in between cancels it.
 */
#include "pbwire/io/zero_copy_stream_impl_lite.h"

#include <algorithm>

#include "pbwire/stubs/common.h"

namespace pbwire {

namespace {
const char kZeroCopyUnit[] = "pbwire/io/zero_copy_stream_impl_lite.cc";
}  // namespace

bool ArrayBlockLender::Next(int* offset, int* size) {
  if (position_ < size_) {
    // The last block may be short: 10 bytes in blocks of 4 are lent as 4, 4 and 2.
    last_returned_size_ = std::min(block_size_, size_ - position_);
    *offset = position_;
    *size = last_returned_size_;
    position_ += last_returned_size_;
    return true;
  }
  last_returned_size_ = 0;
  return false;
}

void ArrayBlockLender::BackUp(int count) {
  PBWIRE_CHECK_GT(last_returned_size_, 0, kZeroCopyUnit)
      << "BackUp() can only be called after a successful Next().";
  PBWIRE_CHECK_LE(count, last_returned_size_, kZeroCopyUnit);
  PBWIRE_CHECK_GE(count, 0, kZeroCopyUnit);
  position_ -= count;
  // Zero makes a second BackUp without a new Next fail the first check.
  last_returned_size_ = 0;
}

bool ArrayBlockLender::Skip(int count) {
  if (count < 0) return false;
  last_returned_size_ = 0;
  // Comparing with what remains avoids the int overflow that position_ + count could cause.
  if (count > size_ - position_) {
    position_ = size_;
    return false;
  }
  position_ += count;
  return true;
}

ArrayOutputStream::ArrayOutputStream(void* data, int size, int block_size)
    : data_(static_cast<uint8_t*>(data)), blocks_(size, block_size) {}

bool ArrayOutputStream::Next(void** data, int* size) {
  int offset;
  if (!blocks_.Next(&offset, size)) return false;
  *data = data_ + offset;
  return true;
}

void ArrayOutputStream::BackUp(int count) { blocks_.BackUp(count); }

int64_t ArrayOutputStream::ByteCount() const { return blocks_.position(); }

ArrayInputStream::ArrayInputStream(const void* data, int size, int block_size)
    : data_(static_cast<const uint8_t*>(data)), blocks_(size, block_size) {}

bool ArrayInputStream::Next(const void** data, int* size) {
  int offset;
  if (!blocks_.Next(&offset, size)) return false;
  *data = data_ + offset;
  return true;
}

void ArrayInputStream::BackUp(int count) { blocks_.BackUp(count); }

bool ArrayInputStream::Skip(int count) { return blocks_.Skip(count); }

int64_t ArrayInputStream::ByteCount() const { return blocks_.position(); }

}  // namespace pbwire
