/*
 * Manages one heap block of bytes with a length in use and a capacity. The copying constructors
 * and assignment go through Construct, which swaps in a fresh block, while the setters and appends
 * grow the block through SetCapacity and reuse it when it is large enough. A capacity of zero goes
 * with a null pointer, so copies of zero bytes are skipped.
 */
#include "vesk/base/buffer.h"

#include <algorithm>
#include <cstring>

namespace vesk_base {

Buffer::Buffer() : data_(nullptr), length_(0), capacity_(0) {}

Buffer::Buffer(const void* data, size_t length) : Buffer() {
  Construct(data, length, length);
}

Buffer::Buffer(const void* data, size_t length, size_t capacity) : Buffer() {
  Construct(data, length, capacity);
}

Buffer::Buffer(const Buffer& other) : Buffer() {
  Construct(other.data_, other.length_, other.length_);
}

Buffer& Buffer::operator=(const Buffer& other) {
  if (this != &other)
    Construct(other.data_, other.length_, other.length_);
  return *this;
}

Buffer::~Buffer() { delete[] data_; }

bool Buffer::operator==(const Buffer& other) const {
  return length_ == other.length_ &&
         (length_ == 0 || memcmp(data_, other.data_, length_) == 0);
}

void Buffer::Construct(const void* data, size_t length, size_t capacity) {
  capacity = std::max(capacity, length);
  char* block = capacity ? new char[capacity] : nullptr;
  if (length)
    memcpy(block, data, length);
  // The old block is freed only after the copy, so |data| may point into it.
  delete[] data_;
  data_ = block;
  length_ = length;
  capacity_ = capacity;
}

void Buffer::SetData(const void* data, size_t length) {
  SetLength(length);
  if (length)
    memcpy(data_, data, length);
}

void Buffer::AppendData(const void* data, size_t length) {
  if (length == 0)
    return;
  size_t old_length = length_;
  // Grow geometrically so that many small appends stay linear in total.
  if (old_length + length > capacity_)
    SetCapacity(std::max(old_length + length, capacity_ * 2));
  SetLength(old_length + length);
  memcpy(data_ + old_length, data, length);
}

void Buffer::SetLength(size_t length) {
  if (length > capacity_)
    SetCapacity(length);
  length_ = length;
}

void Buffer::SetCapacity(size_t capacity) {
  if (capacity <= capacity_)
    return;
  char* block = new char[capacity];
  if (length_)
    memcpy(block, data_, length_);
  delete[] data_;
  data_ = block;
  capacity_ = capacity;
}

void Buffer::TransferTo(Buffer* other) {
  if (other == this)
    return;
  // Without the self check above, this would free the very block being handed over.
  delete[] other->data_;
  other->data_ = data_;
  other->length_ = length_;
  other->capacity_ = capacity_;
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

}  // namespace vesk_base
