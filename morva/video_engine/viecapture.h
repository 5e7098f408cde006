// The capture side as the application sees it: a capture capability, the
// observer of device events and the push input of an external device.
#ifndef MORVA_VIDEO_ENGINE_VIECAPTURE_H_
#define MORVA_VIDEO_ENGINE_VIECAPTURE_H_

#include <cstdint>

#include "morva/rtp_rtcp/videocodec.h"
#include "morva/video_modules/common_video/conversions.h"

namespace morva {

// One format a device can deliver, filled in by GetCaptureCapability and asked for in
// StartCapture. A default-constructed one, with width, height and maxFPS at 0, is what
// StartCapture receives when the caller names no format.
struct CaptureCapability {
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int maxFPS = 0;
  RawVideoType rawType = kVideoI420;
  VideoCodecType codecType = kVideoCodecUnknown;
  unsigned int expectedCaptureDelay = 0;
  bool interlaced = false;
};

// Normal is a value of its own, so a return to ordinary light can be told through BrightnessAlarm
// as well.
enum Brightness { Normal = 0, Bright = 1, Dark = 2 };
enum CaptureAlarm { AlarmRaised = 0, AlarmCleared = 1 };

// Implemented by the application and registered per device. The captureId in each callback lets
// one observer serve several devices.
class ViECaptureObserver {
 public:
  virtual void BrightnessAlarm(const int captureId,
                               const Brightness brightness) = 0;
  // The rate is an unsigned char, so it can't express more than 255.
  virtual void CapturedFrameRate(const int captureId,
                                 const unsigned char frameRate) = 0;
  virtual void NoPictureAlarm(const int captureId,
                              const CaptureAlarm alarm) = 0;

 protected:
  // Protected, so the engine can't delete the application's observer through this type.
  virtual ~ViECaptureObserver() = default;
};

// Three I420 planes handed in by pointers.
struct ViEVideoFrameI420 {
  // The struct owns none of the planes: copying it copies the pointers, and the memory stays the
  // caller's.
  unsigned char* y_plane = nullptr;
  unsigned char* u_plane = nullptr;
  unsigned char* v_plane = nullptr;
  // Bytes from the start of one row to the next, which may exceed the row's visible width. In I420
  // the U and V planes have half the width and height of Y.
  int y_pitch = 0;
  int u_pitch = 0;
  int v_pitch = 0;
  unsigned short width = 0;
  unsigned short height = 0;
};

// The push input handed out by AllocateExternalCaptureDevice. The application can't delete it, as
// the destructor is protected; the device ends through ReleaseCaptureDevice with the captureId
// received along with it.
class ExternalCapture {
 public:
  // 0, or -1 (no external module, or a frame the module refuses).
  virtual int IncomingFrame(unsigned char* videoFrame,
                            unsigned int videoFrameLength,
                            unsigned short width, unsigned short height,
                            RawVideoType videoType,
                            unsigned long long captureTime = 0) = 0;
  // For a frame whose planes lie apart or have padded rows, which a single buffer with one length
  // can't describe.
  virtual int IncomingFrameI420(const ViEVideoFrameI420& videoFrame,
                                unsigned long long captureTime = 0) = 0;

 protected:
  virtual ~ExternalCapture() = default;
};

class VideoCaptureModule;
class VideoEngine;

// Devices are named in two ways. Before allocation a unique id string from GetCaptureDevice picks
// one; allocation then yields a captureId, which the calls to start, stop, rotate, connect and
// release take. The object itself is given back with Release, not deleted.
class ViECapture {
 public:
  static ViECapture* GetInterface(VideoEngine* videoEngine);

  virtual int Release() = 0;
  virtual int NumberOfCaptureDevices() = 0;
  virtual int GetCaptureDevice(unsigned int listNumber, char* deviceNameUTF8,
                               const unsigned int deviceNameUTF8Length,
                               char* uniqueIdUTF8,
                               const unsigned int uniqueIdUTF8Length) = 0;
  virtual int AllocateCaptureDevice(VideoCaptureModule& captureModule,
                                    int& captureId) = 0;
  virtual int AllocateCaptureDevice(const char* uniqueIdUTF8,
                                    const unsigned int uniqueIdUTF8Length,
                                    int& captureId) = 0;
  virtual int AllocateExternalCaptureDevice(
      int& captureId, ExternalCapture*& externalCapture) = 0;
  virtual int ReleaseCaptureDevice(const int captureId) = 0;
  virtual int ConnectCaptureDevice(const int captureId,
                                   const int videoChannel) = 0;
  // Takes the channel, not the captureId, because the device is found from the channel's side.
  virtual int DisconnectCaptureDevice(const int videoChannel) = 0;
  // The default argument belongs to this declaration: C++ picks defaults by the static type of the
  // call, so an override's own default would not apply here.
  virtual int StartCapture(
      const int captureId,
      const CaptureCapability& captureCapability = CaptureCapability()) = 0;
  virtual int StopCapture(const int captureId) = 0;
  virtual int SetRotateCapturedFrames(const int captureId,
                                      const int rotationDegrees) = 0;
  virtual int SetCaptureDelay(const int captureId,
                              const unsigned int captureDelayMs) = 0;
  virtual int NumberOfCapabilities(const char* uniqueIdUTF8,
                                   const unsigned int uniqueIdUTF8Length) = 0;
  virtual int GetCaptureCapability(const char* uniqueIdUTF8,
                                   const unsigned int uniqueIdUTF8Length,
                                   const unsigned int capabilityNumber,
                                   CaptureCapability& capability) = 0;
  virtual int ShowCaptureSettingsDialogBox(
      const char* uniqueIdUTF8, const unsigned int uniqueIdUTF8Length,
      const char* dialogTitle, void* parentWindow = nullptr,
      const unsigned int x = 200, const unsigned int y = 200) = 0;
  virtual int GetOrientation(const char* uniqueIdUTF8, int& orientation) = 0;
  virtual int EnableBrightnessAlarm(const int captureId, const bool enable) = 0;
  virtual int RegisterObserver(const int captureId,
                               ViECaptureObserver& observer) = 0;
  virtual int DeregisterObserver(const int captureId) = 0;

 protected:
  ViECapture() = default;
  virtual ~ViECapture() = default;
};

// The capture codes, left in the engine's shared error state when a call returns -1. Some failures
// carry other codes, such as 12004 for one release too many.
enum ViECaptureError {
  kViECaptureDeviceAlreadyConnected = 12300,
  kViECaptureDeviceDoesNotExist = 12301,
  // Covers both a channel that doesn't exist and, when connecting, a receive-only one.
  kViECaptureDeviceInvalidChannelId = 12302,
  kViECaptureDeviceNotConnected = 12303,
  kViECaptureDeviceNotStarted = 12304,
  kViECaptureDeviceAlreadyStarted = 12305,
  kViECaptureDeviceAlreadyAllocated = 12306,
  kViECaptureDeviceMaxNoDevicesAllocated = 12307,
  kViECaptureObserverAlreadyRegistered = 12308,
  kViECaptureDeviceObserverNotRegistered = 12309,
  // The general code for a capturer or input manager failure that has no more exact one.
  kViECaptureDeviceUnknownError = 12310,
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECAPTURE_H_
