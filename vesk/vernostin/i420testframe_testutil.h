// A plain I420 frame for tests of what draws video: its own planes, scaling
// and ARGB conversion through the colour library.

#ifndef VESK_VERNOSTIN_I420TESTFRAME_TESTUTIL_H_
#define VESK_VERNOSTIN_I420TESTFRAME_TESTUTIL_H_

#include <cstdint>
#include <vector>

#include "pixan/argb_convert.h"
#include "pixan/fourcc.h"
#include "pixan/scale.h"
#include "vesk/session/phone/videoframe.h"

namespace ostin {

// The planes are packed without padding, so each pitch equals its plane's width. Chroma is halved
// both ways with odd sizes rounded up: a 5x3 frame has 15 luma bytes and 3 * 2 = 6 bytes in each
// chroma plane. Reset, CopyToBuffer and StretchToBuffer do no work and report false or 0.
class I420TestFrame : public phone::VideoFrame {
 public:
  // The planes start zero-filled and hold no picture until Paint is called. Width is widened to
  // size_t before multiplying, so the product is not computed in int.
  I420TestFrame(int width, int height, size_t pixel_width = 1, size_t pixel_height = 1,
                int64_t elapsed = 0, int64_t stamp = 0)
      : width_(width),
        height_(height),
        pixel_width_(pixel_width),
        pixel_height_(pixel_height),
        elapsed_(elapsed),
        stamp_(stamp),
        y_(size_t(width) * height),
        u_(size_t((width + 1) / 2) * ((height + 1) / 2)),
        v_(u_.size()) {}

  // A moving pattern: gradients shifted by |index|.
  void Paint(int index) {
    // Luma stays within 16 to 235 for an |index| of zero or more; a negative one could make the
    // remainder negative. At the top left corner index 1 gives 23, and index 32 wraps to 16 + 224
    // % 220 = 20.
    for (int r = 0; r < height_; ++r) {
      for (int c = 0; c < width_; ++c) {
        y_[size_t(r) * width_ + c] = uint8_t(16 + ((r + c + index * 7) % 220));
      }
    }
    const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    // U changes along the columns and V along the rows, both within 64 to 191, so swapped chroma
    // planes or a transposed picture show up.
    for (int r = 0; r < ch; ++r) {
      for (int c = 0; c < cw; ++c) {
        u_[size_t(r) * cw + c] = uint8_t(64 + ((c * 2 + index) % 128));
        v_[size_t(r) * cw + c] = uint8_t(64 + ((r * 3 + index) % 128));
      }
    }
  }

  bool Reset(uint32_t, int, int, int, int, uint8_t*, size_t, size_t, size_t, int64_t, int64_t,
             int) override {
    return false;
  }
  size_t GetWidth() const override { return size_t(width_); }
  size_t GetHeight() const override { return size_t(height_); }
  const uint8_t* GetYPlane() const override { return y_.data(); }
  uint8_t* GetYPlane() override { return y_.data(); }
  const uint8_t* GetUPlane() const override { return u_.data(); }
  uint8_t* GetUPlane() override { return u_.data(); }
  const uint8_t* GetVPlane() const override { return v_.data(); }
  uint8_t* GetVPlane() override { return v_.data(); }
  int32_t GetYPitch() const override { return width_; }
  int32_t GetUPitch() const override { return (width_ + 1) / 2; }
  int32_t GetVPitch() const override { return (width_ + 1) / 2; }
  size_t GetPixelWidth() const override { return pixel_width_; }
  size_t GetPixelHeight() const override { return pixel_height_; }
  int64_t GetElapsedTime() const override { return elapsed_; }
  int64_t GetTimeStamp() const override { return stamp_; }
  void SetElapsedTime(int64_t t) override { elapsed_ = t; }
  void SetTimeStamp(int64_t t) override { stamp_ = t; }
  int GetRotation() const override { return 0; }
  // The vectors copy their contents, so the new frame, which the caller owns, shares no plane with
  // this one. That is also why MakeExclusive has nothing to do.
  VideoFrame* Copy() const override { return new I420TestFrame(*this); }
  bool MakeExclusive() override { return true; }
  size_t CopyToBuffer(uint8_t*, size_t) const override { return 0; }
  size_t ConvertToRgbBuffer(uint32_t to_fourcc, uint8_t* buffer, size_t size,
                            int stride_rgb) const override {
    if (to_fourcc != pixan::FOURCC_ARGB) return 0;
    // A negative stride asks for a bottom-up picture, so its magnitude counts: -1280 with 480 rows
    // needs 614400 bytes.
    const size_t needed = size_t(stride_rgb < 0 ? -stride_rgb : stride_rgb) * height_;
    // Nothing is written in this case; a caller recognises it by a result larger than the size it
    // passed.
    if (size < needed) return needed;
    if (pixan::I420ToARGB(y_.data(), GetYPitch(), u_.data(), GetUPitch(), v_.data(), GetVPitch(),
                          buffer, stride_rgb, width_, height_) != 0) {
      return 0;
    }
    return needed;
  }
  void StretchToPlanes(uint8_t* y, uint8_t* u, uint8_t* v, int32_t py, int32_t pu, int32_t pv,
                       size_t width, size_t height, bool interpolate, bool) const override {
    // The unnamed last parameter is the crop flag. It has no effect: the whole picture is always
    // fitted to the target size, even if that changes its proportions.
    pixan::I420Scale(y_.data(), GetYPitch(), u_.data(), GetUPitch(), v_.data(), GetVPitch(),
                     width_, height_, y, py, u, pu, v, pv, int(width), int(height),
                     interpolate ? pixan::kFilterBox : pixan::kFilterNone);
  }
  size_t StretchToBuffer(size_t, size_t, uint8_t*, size_t, bool, bool) const override {
    return 0;
  }
  void StretchToFrame(VideoFrame* target, bool interpolate, bool crop) const override {
    // The target's own dimensions decide the scale, so it must already have its planes. Its pixel
    // size is left alone; only the two times are carried over.
    StretchToPlanes(target->GetYPlane(), target->GetUPlane(), target->GetVPlane(),
                    target->GetYPitch(), target->GetUPitch(), target->GetVPitch(),
                    target->GetWidth(), target->GetHeight(), interpolate, crop);
    target->SetElapsedTime(elapsed_);
    target->SetTimeStamp(stamp_);
  }
  VideoFrame* Stretch(size_t width, size_t height, bool interpolate, bool crop) const override {
    // The caller owns the result. It keeps this frame's pixel size and times, whatever the new
    // dimensions are.
    VideoFrame* out = CreateEmptyFrame(int(width), int(height), pixel_width_, pixel_height_,
                                       elapsed_, stamp_);
    if (out != nullptr) StretchToFrame(out, interpolate, crop);
    return out;
  }
  VideoFrame* CreateEmptyFrame(int width, int height, size_t pw, size_t ph, int64_t elapsed,
                               int64_t stamp) const override {
    return new I420TestFrame(width, height, pw, ph, elapsed, stamp);
  }

 private:
  int width_, height_;
  size_t pixel_width_, pixel_height_;
  int64_t elapsed_, stamp_;
  // u_ must stay declared before v_, because the constructor sizes v_ from u_.size() and members
  // are initialised in order of declaration.
  std::vector<uint8_t> y_, u_, v_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_I420TESTFRAME_TESTUTIL_H_
