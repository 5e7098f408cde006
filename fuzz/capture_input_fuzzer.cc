// The capture module's frame input on whatever a camera or the engine hands
// it: IncomingFrame with a capability (size, pixel format, codec) and bytes
// of any length, IncomingFrameI420 with planes of any pitch, and a rotation.
//
// Input: records of a kind byte (low bit: planar, else raw), then for a raw
// frame the width and height (2 bytes each, the height signed), the raw type
// and codec type (1 byte each), the rotation (1 byte) and the length (2
// bytes, at most what is left) and the bytes; for a planar frame the width,
// height (1 byte each) and three pitches (1 byte each), its planes cut from
// the bytes that are left.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morva/video_modules/video_capture/videocaptureimpl.h"

namespace {

class CaptureFuzzSink : public morva::CaptureDataCallback {
 public:
  void OnIncomingCapturedFrame(const int32_t, morva::VideoFrame& frame,
                               morva::VideoCodecType) override {
    // Touch the delivered bytes so the checkers see any overrun.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < frame.Length(); i += 61) sum += frame.Buffer()[i];
    last_sum = sum;
  }
  void OnCaptureDelayChanged(const int32_t, const int32_t) override {}
  uint32_t last_sum = 0;
};

uint32_t CaptureFuzzTake(const uint8_t*& data, size_t& size, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes && size > 0; ++i, ++data, --size)
    v |= static_cast<uint32_t>(*data) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::VideoCaptureInput* input = nullptr;
  morva::VideoCaptureModule* module =
      morva::videocapturemodule::VideoCaptureImpl::CreateExternal(1, input);
  module->AddRef();
  CaptureFuzzSink sink;
  module->RegisterCaptureDataCallback(sink);
  int64_t time = 1;
  static const morva::VideoCaptureRotation kRotations[] = {
      morva::kCameraRotate0, morva::kCameraRotate90, morva::kCameraRotate180,
      morva::kCameraRotate270};
  while (size > 0) {
    const uint32_t kind = CaptureFuzzTake(data, size, 1);
    if ((kind & 1) == 0) {
      morva::VideoCaptureCapability info;
      // Sides up to 1023 keep each case quick; the checks are the same.
      info.width = static_cast<int32_t>(CaptureFuzzTake(data, size, 2) & 0x83FF);
      if (info.width & 0x8000) info.width = -(info.width & 0x3FF);
      const uint32_t h = CaptureFuzzTake(data, size, 2);
      info.height = static_cast<int32_t>(h & 0x3FF) * ((h & 0x8000) ? -1 : 1);
      info.rawType = static_cast<morva::RawVideoType>(CaptureFuzzTake(data, size, 1) % 16);
      const uint32_t codec = CaptureFuzzTake(data, size, 1);
      info.codecType = (codec & 7) == 0 ? morva::kVideoCodecVP8
                                        : morva::kVideoCodecUnknown;
      module->SetCaptureRotation(kRotations[CaptureFuzzTake(data, size, 1) & 3]);
      size_t length = CaptureFuzzTake(data, size, 2);
      if (length > size) length = size;
      std::vector<uint8_t> frame(data, data + length);
      data += length;
      size -= length;
      input->IncomingFrame(frame.data(), static_cast<int32_t>(frame.size()), info,
                           time++);
    } else {
      morva::VideoFrameI420 f;
      f.width = static_cast<uint16_t>(CaptureFuzzTake(data, size, 1));
      f.height = static_cast<uint16_t>(CaptureFuzzTake(data, size, 1));
      f.y_pitch = static_cast<int32_t>(CaptureFuzzTake(data, size, 1));
      f.u_pitch = static_cast<int32_t>(CaptureFuzzTake(data, size, 1));
      f.v_pitch = static_cast<int32_t>(CaptureFuzzTake(data, size, 1));
      // Planes large enough for their pitches, as a caller must give them.
      const size_t half_h = (f.height + 1u) / 2u;
      if (f.y_pitch < f.width || f.u_pitch < (f.width + 1) / 2 ||
          f.v_pitch < (f.width + 1) / 2) {
        continue;
      }
      std::vector<uint8_t> y(static_cast<size_t>(f.y_pitch) * f.height + 1),
          u(static_cast<size_t>(f.u_pitch) * half_h + 1),
          v(static_cast<size_t>(f.v_pitch) * half_h + 1);
      for (size_t i = 0; i < y.size() && size > 0; ++i) y[i] = *data++, --size;
      f.y_plane = y.data();
      f.u_plane = u.data();
      f.v_plane = v.data();
      input->IncomingFrameI420(f, time++);
    }
  }
  module->DeRegisterCaptureDataCallback();
  module->Release();
  return 0;
}
