// A video frame over the video-conferencing kit's 4:2:0 image. Kit images
// are never shared: each frame owns its own.

#ifndef VESK_SESSION_PHONE_DEZVIDEOFRAME_H_
#define VESK_SESSION_PHONE_DEZVIDEOFRAME_H_

#include "vesk/session/phone/videoframe.h"

namespace platform {
struct DezImage420;
}

namespace phone {

class DezVideoFrame : public VideoFrame {
 public:
  DezVideoFrame() = default;
  ~DezVideoFrame() override;

  DezVideoFrame(const DezVideoFrame&) = delete;
  DezVideoFrame& operator=(const DezVideoFrame&) = delete;

  bool Reset(uint32_t fourcc, int width, int height, int display_width, int display_height,
             uint8_t* sample, size_t sample_size, size_t pixel_width, size_t pixel_height,
             int64_t elapsed_time, int64_t time_stamp, int rotation) override;
  // A black picture of that size; the held image is reused when it fits.
  bool InitToBlack(int width, int height, size_t pixel_width, size_t pixel_height,
                   int64_t elapsed_time, int64_t time_stamp);

  // What InitFromCapturedFrame makes of |frame|, without a copy: takes the
  // kit image the capturer lends with it (CapturedFrame::kit_image),
  // showing the part Reset would cut out, and puts the held image (or
  // null) in its place. False, with nothing changed, when the frame lends
  // no image or Reset would do more than cut (another format, a turn, a
  // bottom-up picture).
  bool TakeCapturedImage(const CapturedFrame* frame, int display_width, int display_height);

  // Wraps |image| (valid, not copied) with the frame's figures; the image
  // is the frame's until DetachImage hands it back.
  bool InitAroundImage(platform::DezImage420* image, size_t pixel_width, size_t pixel_height,
                       int64_t elapsed_time, int64_t time_stamp);
  platform::DezImage420* DetachImage();
  // The kit image, or null.
  platform::DezImage420* image() const { return image_; }

  size_t GetWidth() const override;
  size_t GetHeight() const override;
  const uint8_t* GetYPlane() const override;
  uint8_t* GetYPlane() override;
  const uint8_t* GetUPlane() const override;
  uint8_t* GetUPlane() override;
  const uint8_t* GetVPlane() const override;
  uint8_t* GetVPlane() override;
  int32_t GetYPitch() const override;
  int32_t GetUPitch() const override;
  int32_t GetVPitch() const override;
  size_t GetPixelWidth() const override { return pixel_width_; }
  size_t GetPixelHeight() const override { return pixel_height_; }
  int64_t GetElapsedTime() const override { return elapsed_time_; }
  int64_t GetTimeStamp() const override { return time_stamp_; }
  void SetElapsedTime(int64_t elapsed_time) override { elapsed_time_ = elapsed_time; }
  void SetTimeStamp(int64_t time_stamp) override { time_stamp_ = time_stamp; }
  int GetRotation() const override { return rotation_; }

  VideoFrame* Copy() const override;
  bool MakeExclusive() override;
  size_t CopyToBuffer(uint8_t* buffer, size_t size) const override;
  VideoFrame* CreateEmptyFrame(int width, int height, size_t pixel_width, size_t pixel_height,
                               int64_t elapsed_time, int64_t time_stamp) const override;

 private:
  // Takes |image|, which must be valid.
  void Attach(platform::DezImage420* image);
  // A valid image of that size: the held one when it fits, else a new one
  // (null when the kit cannot build it).
  platform::DezImage420* ImageOfSize(int width, int height);

  platform::DezImage420* image_ = nullptr;
  uint32_t pixel_width_ = 1;
  uint32_t pixel_height_ = 1;
  int64_t elapsed_time_ = 0;
  int64_t time_stamp_ = 0;
  int32_t rotation_ = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_DEZVIDEOFRAME_H_
