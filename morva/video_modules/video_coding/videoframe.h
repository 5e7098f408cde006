// The engines' raw frame: an owned buffer with its capacity and the bytes in
// use, the RTP time stamp, the picture size and the render time.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOFRAME_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOFRAME_H_

#include <cstdint>

#include "morva/video_modules/common_video/conversions.h"  // I420FrameLength

namespace morva {

class VideoFrame {
 public:
  VideoFrame();
  ~VideoFrame();

  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  // Makes room for |minimumSize| bytes: -1 for 0 or when memory runs out; a
  // grown buffer keeps the old contents (zeroes when there were none).
  int32_t VerifyAndAllocate(uint32_t minimumSize);
  // Takes the bytes, size, time stamp and render time of |other|; -1 when
  // the buffer cannot grow.
  int32_t CopyFrame(const VideoFrame& other);
  // Exchanges everything with |other|.
  void SwapFrame(VideoFrame& other);
  // Exchanges the buffer, its capacity and length with a buffer of the
  // caller's (made by new[]); no bytes are copied.
  void Swap(uint8_t*& buffer, uint32_t& length, uint32_t& size);
  // -1 when |length| is beyond the capacity.
  int32_t SetLength(uint32_t length);
  void Free();

  uint8_t* Buffer() const { return buffer_; }
  uint32_t Size() const { return size_; }
  uint32_t Length() const { return length_; }
  uint32_t TimeStamp() const { return timeStamp_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  int64_t RenderTimeMs() const { return renderTimeMs_; }
  void SetTimeStamp(uint32_t timeStamp) { timeStamp_ = timeStamp; }
  void SetWidth(uint32_t width) { width_ = width; }
  void SetHeight(uint32_t height) { height_ = height; }
  void SetRenderTime(int64_t renderTimeMs) { renderTimeMs_ = renderTimeMs; }

 private:
  uint8_t* buffer_;
  uint32_t size_;
  uint32_t length_;
  uint32_t timeStamp_;
  uint32_t width_;
  uint32_t height_;
  int64_t renderTimeMs_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOFRAME_H_
