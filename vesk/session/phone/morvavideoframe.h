// A video frame over a shared, reference-counted I420 buffer: copies share
// the pixels until one is made exclusive, captured samples are converted
// into a buffer of the frame's own, and a buffer the engine owns can be
// wrapped for one use without a copy (Attach, then Detach).
#ifndef VESK_SESSION_PHONE_MORVAVIDEOFRAME_H_
#define VESK_SESSION_PHONE_MORVAVIDEOFRAME_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "morva/video_modules/video_coding/videoframe.h"
#include "vesk/session/phone/videoframe.h"

namespace phone {

// The pixels of one or more frames, with the engine's frame record over the
// same bytes. Deletes itself when the last reference goes.
class FrameBuffer {
 public:
  // A buffer of |length| bytes (uninitialised); none for 0.
  explicit FrameBuffer(size_t length);
  // Uses |pixels| without copying; they are deleted with the buffer unless
  // they are taken back with Detach.
  FrameBuffer(uint8_t* pixels, size_t length);
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  void AddRef();
  // Deletes the buffer when this was the last reference.
  void Release();

  uint8_t* data() const { return data_; }
  size_t length() const { return length_; }
  const morva::VideoFrame& record() const { return record_; }
  // Gives the pixels back without deleting them.
  void Detach(uint8_t** pixels, size_t* length);

 protected:
  virtual ~FrameBuffer();

 private:
  // Points the record at the pixels (or at none).
  void SetRecord();

  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  morva::VideoFrame record_;
  std::atomic<int32_t> ref_count_{0};
};

class MorvaVideoFrame : public VideoFrame {
 public:
  MorvaVideoFrame();
  ~MorvaVideoFrame() override;
  MorvaVideoFrame(const MorvaVideoFrame&) = delete;
  MorvaVideoFrame& operator=(const MorvaVideoFrame&) = delete;

  // The captured frame's sample, centre-cut to the desired size.
  bool Init(const CapturedFrame* frame, int desired_width, int desired_height);
  // A new uninitialised I420 buffer of that size (rotation 0).
  bool InitToEmptyBuffer(int width, int height, size_t pixel_width, size_t pixel_height,
                         int64_t elapsed_time, int64_t time_stamp);
  // A new buffer of that size, black.
  bool InitToBlack(int width, int height, size_t pixel_width, size_t pixel_height,
                   int64_t elapsed_time, int64_t time_stamp);
  // Wraps |buffer| (|size| bytes, an I420 picture of |width| by |height|)
  // without copying; Detach must follow before the frame goes.
  void Attach(uint8_t* buffer, size_t size, int width, int height, size_t pixel_width,
              size_t pixel_height, int64_t elapsed_time, int64_t time_stamp, int rotation);
  // Gives back the attached buffer; the frame is then empty.
  void Detach(uint8_t** buffer, size_t* size);

  bool Reset(uint32_t fourcc, int width, int height, int desired_width, int desired_height,
             uint8_t* sample, size_t sample_size, size_t pixel_width, size_t pixel_height,
             int64_t elapsed_time, int64_t time_stamp, int rotation) override;
  size_t GetWidth() const override { return width_; }
  size_t GetHeight() const override { return height_; }
  const uint8_t* GetYPlane() const override;
  uint8_t* GetYPlane() override;
  const uint8_t* GetUPlane() const override;
  uint8_t* GetUPlane() override;
  const uint8_t* GetVPlane() const override;
  uint8_t* GetVPlane() override;
  int32_t GetYPitch() const override { return static_cast<int32_t>(width_); }
  int32_t GetUPitch() const override { return static_cast<int32_t>((width_ + 1) / 2); }
  int32_t GetVPitch() const override { return static_cast<int32_t>((width_ + 1) / 2); }
  size_t GetPixelWidth() const override { return pixel_width_; }
  size_t GetPixelHeight() const override { return pixel_height_; }
  int64_t GetElapsedTime() const override { return elapsed_time_; }
  int64_t GetTimeStamp() const override { return time_stamp_; }
  void SetElapsedTime(int64_t elapsed_time) override { elapsed_time_ = elapsed_time; }
  void SetTimeStamp(int64_t time_stamp) override { time_stamp_ = time_stamp; }
  int GetRotation() const override { return rotation_; }

  // Shares the buffer; null when there are no pixels.
  VideoFrame* Copy() const override;
  bool MakeExclusive() override;
  size_t CopyToBuffer(uint8_t* buffer, size_t size) const override;
  VideoFrame* CreateEmptyFrame(int width, int height, size_t pixel_width, size_t pixel_height,
                               int64_t elapsed_time, int64_t time_stamp) const override;

  const FrameBuffer* frame_buffer() const { return buffer_; }

 private:
  // Takes one reference on |buffer| and drops the old one.
  void SetBuffer(FrameBuffer* buffer, int width, int height);

  FrameBuffer* buffer_ = nullptr;
  size_t width_ = 0;
  size_t height_ = 0;
  size_t pixel_width_ = 1;
  size_t pixel_height_ = 1;
  int64_t elapsed_time_ = 0;
  int64_t time_stamp_ = 0;
  int rotation_ = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVAVIDEOFRAME_H_
