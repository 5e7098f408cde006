// The capture side as the application sees it: a capture capability, the
// observer of device events and the push input of an external device.
#ifndef MORVA_VIDEO_ENGINE_VIECAPTURE_H_
#define MORVA_VIDEO_ENGINE_VIECAPTURE_H_

#include <cstdint>

#include "morva/rtp_rtcp/videocodec.h"
#include "morva/video_modules/common_video/conversions.h"

namespace morva {

struct CaptureCapability {
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int maxFPS = 0;
  RawVideoType rawType = kVideoI420;
  VideoCodecType codecType = kVideoCodecUnknown;
  unsigned int expectedCaptureDelay = 0;
  bool interlaced = false;
};

enum Brightness { Normal = 0, Bright = 1, Dark = 2 };
enum CaptureAlarm { AlarmRaised = 0, AlarmCleared = 1 };

class ViECaptureObserver {
 public:
  virtual void BrightnessAlarm(const int captureId,
                               const Brightness brightness) = 0;
  virtual void CapturedFrameRate(const int captureId,
                                 const unsigned char frameRate) = 0;
  virtual void NoPictureAlarm(const int captureId,
                              const CaptureAlarm alarm) = 0;

 protected:
  virtual ~ViECaptureObserver() = default;
};

// Three I420 planes handed in by pointers.
struct ViEVideoFrameI420 {
  unsigned char* y_plane = nullptr;
  unsigned char* u_plane = nullptr;
  unsigned char* v_plane = nullptr;
  int y_pitch = 0;
  int u_pitch = 0;
  int v_pitch = 0;
  unsigned short width = 0;
  unsigned short height = 0;
};

class ExternalCapture {
 public:
  // 0, or -1 (no external module, or a frame the module refuses).
  virtual int IncomingFrame(unsigned char* videoFrame,
                            unsigned int videoFrameLength,
                            unsigned short width, unsigned short height,
                            RawVideoType videoType,
                            unsigned long long captureTime = 0) = 0;
  virtual int IncomingFrameI420(const ViEVideoFrameI420& videoFrame,
                                unsigned long long captureTime = 0) = 0;

 protected:
  virtual ~ExternalCapture() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECAPTURE_H_
