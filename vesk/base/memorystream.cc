/*
 * Implements a stream over one memory block with a single position that reads and writes both
 * advance. Position never exceeds data length, and data length never exceeds block length; the
 * subtractions rely on this. Write asks the virtual DoReserve for room when the position is at the
 * block's end: the base version refuses, while MemoryStream moves the data to a larger aligned
 * block. Pointers from GetBuffer therefore go stale when the block grows.
 */
#include "vesk/base/memorystream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "vesk/base/logging.h"

namespace vesk_base {

namespace {

constexpr size_t kAlignment = 16;
constexpr size_t kMaxSize = std::numeric_limits<size_t>::max();

// Rounds up to the next multiple of 16, moving by at most 15 bytes, which the extra kAlignment
// bytes in each allocation cover. An address ending in 0x09 moves to the next one ending in 0x10.
char* AlignBlock(char* alloc) {
  uintptr_t p = reinterpret_cast<uintptr_t>(alloc);
  p = (p + kAlignment - 1) & ~static_cast<uintptr_t>(kAlignment - 1);
  return reinterpret_cast<char*>(p);
}

}  // namespace

// MemoryStreamBase

MemoryStreamBase::MemoryStreamBase()
    : buffer_(nullptr), buffer_length_(0), data_length_(0),
      seek_position_(0) {}

StreamState MemoryStreamBase::GetState() const { return SS_OPEN; }

StreamResult MemoryStreamBase::Read(void* buffer, size_t buffer_len,
                                    size_t* read, int* /*error*/) {
  if (seek_position_ >= data_length_)
    return SR_EOS;
  size_t count = std::min(buffer_len, data_length_ - seek_position_);
  if (count)
    memcpy(buffer, buffer_ + seek_position_, count);
  seek_position_ += count;
  if (read)
    *read = count;
  return SR_SUCCESS;
}

StreamResult MemoryStreamBase::Write(const void* data, size_t data_len,
                                     size_t* written, int* error) {
  size_t available = buffer_length_ - seek_position_;
  if (available == 0) {
    // Grow to the larger of the new end rounded up to the next multiple of
    // 256 and twice the block, so that appending stays linear.
    if (data_len > kMaxSize - seek_position_ ||
        ((seek_position_ + data_len) | 255) == kMaxSize) {
      if (error)
        *error = ENOMEM;
      return SR_ERROR;
    }
    // A first write of 10 bytes gives 256. With a full block of 256, writing 300 more gives 768,
    // which beats the doubled 512.
    size_t rounded = ((seek_position_ + data_len) | 255) + 1;
    size_t doubled =
        buffer_length_ > kMaxSize / 2 ? kMaxSize : buffer_length_ * 2;
    StreamResult result = DoReserve(std::max(rounded, doubled), error);
    if (result != SR_SUCCESS)
      return result;
    available = buffer_length_ - seek_position_;
  }
  // A write that meets some room fills just that and reports the short count. At position 250 of
  // 256, 10 bytes store 6; the caller must pass the other 4 again, and that call grows the block.
  size_t count = std::min(data_len, available);
  if (count)
    memcpy(buffer_ + seek_position_, data, count);
  seek_position_ += count;
  if (seek_position_ > data_length_)
    data_length_ = seek_position_;
  if (written)
    *written = count;
  return SR_SUCCESS;
}

void MemoryStreamBase::Close() {}

bool MemoryStreamBase::SetPosition(size_t position) {
  if (position > data_length_)
    return false;
  seek_position_ = position;
  return true;
}

bool MemoryStreamBase::GetPosition(size_t* position) const {
  if (position)
    *position = seek_position_;
  return true;
}

bool MemoryStreamBase::GetSize(size_t* size) const {
  if (size)
    *size = data_length_;
  return true;
}

bool MemoryStreamBase::GetAvailable(size_t* size) const {
  if (size)
    *size = data_length_ - seek_position_;
  return true;
}

bool MemoryStreamBase::ReserveSize(size_t size) {
  return DoReserve(size, nullptr) == SR_SUCCESS;
}

StreamResult MemoryStreamBase::DoReserve(size_t size, int* /*error*/) {
  return buffer_length_ >= size ? SR_SUCCESS : SR_EOS;
}

// MemoryStream

MemoryStream::MemoryStream() : buffer_alloc_(nullptr) {}

MemoryStream::MemoryStream(const void* data, size_t length)
    : buffer_alloc_(nullptr) {
  SetData(data, length);
}

MemoryStream::~MemoryStream() { delete[] buffer_alloc_; }

// Frees the old block first, so data must not point into it. If memory runs out, the stream is
// left empty.
void MemoryStream::SetData(const void* data, size_t length) {
  delete[] buffer_alloc_;
  buffer_alloc_ = nullptr;
  buffer_ = nullptr;
  buffer_length_ = data_length_ = seek_position_ = 0;
  if (length == 0)
    return;
  // The comparison keeps length + kAlignment from wrapping around.
  char* alloc = length <= kMaxSize - kAlignment
                    ? new (std::nothrow) char[length + kAlignment]
                    : nullptr;
  if (!alloc) {
    LOG(LS_ERROR) << "MemoryStream: no memory for " << length << " bytes";
    return;
  }
  buffer_alloc_ = alloc;
  buffer_ = AlignBlock(alloc);
  memcpy(buffer_, data, length);
  buffer_length_ = data_length_ = length;
}

StreamResult MemoryStream::DoReserve(size_t size, int* error) {
  if (buffer_length_ >= size)
    return SR_SUCCESS;
  char* alloc = size <= kMaxSize - kAlignment
                    ? new (std::nothrow) char[size + kAlignment]
                    : nullptr;
  if (!alloc) {
    if (error)
      *error = ENOMEM;
    return SR_ERROR;
  }
  // The old block is released only after the copy, so a failed allocation above leaves the stream
  // unchanged. buffer_alloc_ keeps the unaligned address because delete[] needs it.
  char* block = AlignBlock(alloc);
  if (data_length_)
    memcpy(block, buffer_, data_length_);
  delete[] buffer_alloc_;
  buffer_alloc_ = alloc;
  buffer_ = block;
  buffer_length_ = size;
  return SR_SUCCESS;
}

}  // namespace vesk_base
