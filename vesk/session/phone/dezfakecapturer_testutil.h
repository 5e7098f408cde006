// A capturer for the kit engine's and channel's tests: its formats and
// start result are set by the test, and it hands on frames the test makes.

#ifndef VESK_SESSION_PHONE_DEZFAKECAPTURER_TESTUTIL_H_
#define VESK_SESSION_PHONE_DEZFAKECAPTURER_TESTUTIL_H_

#include <cstdint>
#include <vector>

#include "platform/dez/dezimage.h"
#include "vesk/session/phone/videocapturer.h"

namespace phone {

class DezFakeCapturer : public VideoCapturer {
 public:
  DezFakeCapturer(int width, int height) { SetSize(width, height); }
  ~DezFakeCapturer() override { platform::DezImage420Destruct(lent); }
  void SetSize(int width, int height) {
    SetSupportedFormats({VideoFormat(width, height, 33333333, FOURCC_I420)});
  }
  CaptureResult Start(const VideoFormat& format) override {
    ++starts;
    if (start_result == CR_SUCCESS || start_result == CR_PENDING) {
      running = true;
      SetCaptureFormat(&format);
    }
    return start_result;
  }
  void Stop() override {
    ++stops;
    running = false;
    SetCaptureFormat(nullptr);
  }
  bool IsRunning() override { return running; }
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override {
    fourccs->assign(1, FOURCC_I420);
    return true;
  }
  // An I420 frame of that size, grey, with the time stamp given.
  void Deliver(int width, int height, int64_t time_stamp, uint32_t fourcc = FOURCC_I420) {
    const size_t size = fourcc == FOURCC_ARGB ? static_cast<size_t>(width) * height * 4
                                              : static_cast<size_t>(width) * height * 3 / 2;
    buffer.assign(size, 0x80);
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.fourcc = fourcc;
    frame.time_stamp = time_stamp;
    frame.elapsed_time = time_stamp;
    frame.data_size = static_cast<uint32_t>(size);
    frame.data = buffer.data();
    SignalFrameCaptured(this, &frame);
  }

  // An I420 frame of that size in a kit image it lends, as a kit camera
  // does: |lent| (made anew unless it is, uncropped, a whole one of that
  // size), its luma x + 2 * y + |shade| and its chroma planes 100 + x and
  // 200 + y, the bytes of each row's end included.
  void DeliverLent(int width, int height, int64_t time_stamp, int shade) {
    platform::DezImage420Uncrop(lent);
    if (!platform::DezImage420Whole(lent) || lent->width != width || lent->height != height) {
      platform::DezImage420Destruct(lent);
      lent = platform::DezImage420Construct(width, height);
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        lent->y[y * width + x] = static_cast<uint8_t>(x + 2 * y + shade);
      }
    }
    const int cw = (width + 1) / 2;
    for (int y = 0; y < (height + 1) / 2; ++y) {
      for (int x = 0; x < cw; ++x) {
        lent->u[y * cw + x] = static_cast<uint8_t>(100 + x);
        lent->v[y * cw + x] = static_cast<uint8_t>(200 + y);
      }
    }
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.fourcc = FOURCC_I420;
    frame.time_stamp = time_stamp;
    frame.elapsed_time = time_stamp;
    frame.data_size = static_cast<uint32_t>(width * height + 2 * cw * ((height + 1) / 2));
    frame.data = lent->y;
    frame.kit_image = &lent;
    SignalFrameCaptured(this, &frame);
  }

  CaptureResult start_result = CR_SUCCESS;
  bool running = false;
  int starts = 0;
  int stops = 0;
  std::vector<uint8_t> buffer;
  platform::DezImage420* lent = nullptr;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_DEZFAKECAPTURER_TESTUTIL_H_
