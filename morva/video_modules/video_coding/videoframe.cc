/*
 * Manages the memory behind a raw frame. CopyFrame grows the buffer through VerifyAndAllocate,
 * while SwapFrame and Swap exchange pointers and so hand over ownership without touching the
 * bytes. Capacity and used length are separate, so a frame can be refilled with smaller pictures
 * without a new allocation.
 */
#include "morva/video_modules/video_coding/videoframe.h"

#include <cstring>
#include <new>
#include <utility>

namespace morva {

VideoFrame::VideoFrame()
    : buffer_(nullptr),
      size_(0),
      length_(0),
      timeStamp_(0),
      width_(0),
      height_(0),
      renderTimeMs_(0) {}

VideoFrame::~VideoFrame() { delete[] buffer_; }

int32_t VideoFrame::VerifyAndAllocate(uint32_t minimumSize) {
  if (minimumSize == 0) return -1;
  if (minimumSize <= size_) return 0;
  // The new block is obtained before the old one is deleted, so a failed allocation leaves the
  // frame as it was.
  uint8_t* grown = new (std::nothrow) uint8_t[minimumSize];
  if (grown == nullptr) return -1;
  if (buffer_ != nullptr) {
    std::memcpy(grown, buffer_, size_);
    std::memset(grown + size_, 0, minimumSize - size_);
    delete[] buffer_;
  } else {
    std::memset(grown, 0, minimumSize);
  }
  buffer_ = grown;
  size_ = minimumSize;
  return 0;
}

int32_t VideoFrame::CopyFrame(const VideoFrame& other) {
  if (this == &other) return 0;
  // An empty source skips the allocation, which would refuse 0 bytes; this frame then keeps its
  // buffer and takes length 0.
  if (other.length_ > 0) {
    if (VerifyAndAllocate(other.length_) != 0) return -1;
    std::memcpy(buffer_, other.buffer_, other.length_);
  }
  length_ = other.length_;
  width_ = other.width_;
  height_ = other.height_;
  timeStamp_ = other.timeStamp_;
  renderTimeMs_ = other.renderTimeMs_;
  return 0;
}

void VideoFrame::SwapFrame(VideoFrame& other) {
  std::swap(buffer_, other.buffer_);
  std::swap(size_, other.size_);
  std::swap(length_, other.length_);
  std::swap(timeStamp_, other.timeStamp_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(renderTimeMs_, other.renderTimeMs_);
}

void VideoFrame::Swap(uint8_t*& buffer, uint32_t& length, uint32_t& size) {
  std::swap(buffer_, buffer);
  // The caller's length is taken as given, not checked against its size.
  std::swap(length_, length);
  std::swap(size_, size);
}

int32_t VideoFrame::SetLength(uint32_t length) {
  if (length > size_) return -1;
  length_ = length;
  return 0;
}

void VideoFrame::Free() {
  delete[] buffer_;
  buffer_ = nullptr;
  size_ = 0;
  length_ = 0;
  timeStamp_ = 0;
  width_ = 0;
  height_ = 0;
  renderTimeMs_ = 0;
}

}  // namespace morva
