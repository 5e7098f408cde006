// The common base of every video source: its signals, its id, its current
// and supported formats, and the choice of the supported format closest to
// the one the media engine asks for.

#ifndef VESK_SESSION_PHONE_VIDEOCAPTURER_H_
#define VESK_SESSION_PHONE_VIDEOCAPTURER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

enum CaptureResult {
  CR_SUCCESS = 0,
  // Completion follows through SignalStartResult.
  CR_PENDING = 1,
  CR_FAILURE = 2,
  // No device or file to start.
  CR_NO_DEVICE = 3,
};

// What a window capturer reports of the shared window.
enum WindowEvent {
  WE_CLOSE = 1,
  WE_MINIMIZE = 2,
  WE_RESTORE = 3,
};

class VideoCapturer : public sig::has_slots<> {
 public:
  // The distance of an unusable format.
  static constexpr int64_t kUnusableDistance = INT64_MAX;

  VideoCapturer() = default;
  ~VideoCapturer() override = default;
  VideoCapturer(const VideoCapturer&) = delete;
  VideoCapturer& operator=(const VideoCapturer&) = delete;

  // The supported format closest to |desired|, with the longer of the two
  // intervals. False without supported formats or when none is usable.
  // |best| may be null.
  virtual bool GetBestCaptureFormat(const VideoFormat& desired,
                                    VideoFormat* best);
  virtual CaptureResult Start(const VideoFormat& format) = 0;
  // Ends capturing and clears the capture format.
  virtual void Stop() = 0;
  virtual bool IsRunning() = 0;
  // The FOURCCs this capturer prefers, best first.
  virtual bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) = 0;

  // Smaller is better; kUnusableDistance when the FOURCC does not fit.
  int64_t GetFormatDistance(const VideoFormat& desired,
                            const VideoFormat& supported);

  void SetSupportedFormats(const std::vector<VideoFormat>& formats);
  const std::vector<VideoFormat>* GetSupportedFormats() const {
    return supported_formats_.get();
  }
  // Null clears it.
  void SetCaptureFormat(const VideoFormat* format);
  const VideoFormat* GetCaptureFormat() const { return capture_format_.get(); }

  const std::string& GetId() const { return id_; }
  void SetId(const std::string& id) { id_ = id; }

  sig::signal2<VideoCapturer*, CaptureResult> SignalStartResult;
  sig::signal2<VideoCapturer*, const CapturedFrame*> SignalFrameCaptured;
  sig::signal2<VideoCapturer*, WindowEvent> SignalWindowEvent;

 private:
  std::string id_;
  std::unique_ptr<VideoFormat> capture_format_;
  std::unique_ptr<std::vector<VideoFormat>> supported_formats_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIDEOCAPTURER_H_
