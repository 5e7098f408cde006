// The records and callbacks of video capture: one capture format, the
// rotation and alarm codes, a planar picture handed in by pointers, and the
// two interfaces through which a capture module talks to its user.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREDEFINES_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREDEFINES_H_

#include <cstdint>

#include "morva/rtp_rtcp/videocodec.h"
#include "morva/video_modules/common_video/conversions.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

// Longest device unique id a capture module or device information takes.
constexpr uint32_t kVideoCaptureUniqueNameLength = 1024;
// Largest side of a captured picture.
constexpr int32_t kMaxFrameSide = 16384;
// Longest product id.
constexpr uint32_t kVideoCaptureProductIdLength = 128;

struct VideoCaptureCapability {
  int32_t width = 0;
  int32_t height = 0;  // negative: a bottom-up RGB24 image
  int32_t maxFPS = 0;
  int32_t expectedCaptureDelay = 0;
  RawVideoType rawType = kVideoUnknown;
  VideoCodecType codecType = kVideoCodecUnknown;
  bool interlaced = false;

  // Differs in anything but the expected delay.
  bool operator!=(const VideoCaptureCapability& other) const {
    return width != other.width || height != other.height ||
           maxFPS != other.maxFPS || rawType != other.rawType ||
           codecType != other.codecType || interlaced != other.interlaced;
  }
  bool operator==(const VideoCaptureCapability& other) const {
    return !(*this != other);
  }
};

enum VideoCaptureRotation {
  kCameraRotate0 = 0,
  kCameraRotate90 = 5,
  kCameraRotate180 = 10,
  kCameraRotate270 = 15,
};

enum VideoCaptureAlarm {
  Raised = 0,
  Cleared = 1,
};

struct VideoFrameI420 {
  uint8_t* y_plane = nullptr;
  uint8_t* u_plane = nullptr;
  uint8_t* v_plane = nullptr;
  int32_t y_pitch = 0;
  int32_t u_pitch = 0;
  int32_t v_pitch = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

class CaptureDataCallback {
 public:
  // |videoFrame| belongs to the module and is valid during the call only;
  // the callee may swap its contents with a frame of its own.
  virtual void OnIncomingCapturedFrame(const int32_t id,
                                       VideoFrame& videoFrame,
                                       VideoCodecType codecType) = 0;
  virtual void OnCaptureDelayChanged(const int32_t id,
                                     const int32_t delay) = 0;

 protected:
  virtual ~CaptureDataCallback() {}
};

class CaptureFeedbackCallback {
 public:
  virtual void OnCaptureFrameRate(const int32_t id,
                                  const uint32_t frameRate) = 0;
  virtual void OnNoPictureAlarm(const int32_t id,
                                const VideoCaptureAlarm alarm) = 0;

 protected:
  virtual ~CaptureFeedbackCallback() {}
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREDEFINES_H_
