// One decoded or captured picture in planar 4:2:0 form (I420): three planes
// with pitches, a pixel aspect ratio, two 64-bit nanosecond times and a
// rotation, with conversion, copying and scaling. Chroma planes are
// ((w + 1) / 2) by ((h + 1) / 2); a packed I420 buffer holds Y, then U, then
// V, each at its own width.

#ifndef VESK_SESSION_PHONE_VIDEOFRAME_H_
#define VESK_SESSION_PHONE_VIDEOFRAME_H_

#include <cstddef>
#include <cstdint>

namespace phone {

struct CapturedFrame;

class VideoFrame {
 public:
  virtual ~VideoFrame() = default;

  // Fills the frame from a captured sample; false leaves the previous
  // picture in place.
  virtual bool Reset(uint32_t fourcc, int width, int height, int display_width,
                     int display_height, uint8_t* sample, size_t sample_size, size_t pixel_width,
                     size_t pixel_height, int64_t elapsed_time, int64_t time_stamp,
                     int rotation) = 0;

  virtual size_t GetWidth() const = 0;
  virtual size_t GetHeight() const = 0;
  virtual const uint8_t* GetYPlane() const = 0;
  virtual uint8_t* GetYPlane() = 0;
  virtual const uint8_t* GetUPlane() const = 0;
  virtual uint8_t* GetUPlane() = 0;
  virtual const uint8_t* GetVPlane() const = 0;
  virtual uint8_t* GetVPlane() = 0;
  virtual int32_t GetYPitch() const = 0;
  virtual int32_t GetUPitch() const = 0;
  virtual int32_t GetVPitch() const = 0;
  virtual size_t GetPixelWidth() const = 0;
  virtual size_t GetPixelHeight() const = 0;
  virtual int64_t GetElapsedTime() const = 0;
  virtual int64_t GetTimeStamp() const = 0;
  virtual void SetElapsedTime(int64_t elapsed_time) = 0;
  virtual void SetTimeStamp(int64_t time_stamp) = 0;
  virtual int GetRotation() const = 0;

  // A new frame owned by the caller.
  virtual VideoFrame* Copy() const = 0;
  // Makes the pixels private to this frame.
  virtual bool MakeExclusive() = 0;
  // The packed I420 size; copies when |size| is large enough.
  virtual size_t CopyToBuffer(uint8_t* buffer, size_t size) const = 0;
  // Converts to the packed RGB form |to_fourcc| with rows |stride_rgb| bytes
  // apart (a negative stride writes the rows bottom-up, the first row being
  // the buffer's last); the bytes needed (written when |size| is large
  // enough), or 0 when the form is not supported or the frame is empty.
  virtual size_t ConvertToRgbBuffer(uint32_t to_fourcc, uint8_t* buffer, size_t size,
                                    int stride_rgb) const;
  // Scales into the given planes; with |crop| the picture is first cut to
  // the destination's aspect ratio around its centre. Nothing happens when
  // this frame lacks a plane.
  virtual void StretchToPlanes(uint8_t* y, uint8_t* u, uint8_t* v, int32_t pitch_y,
                               int32_t pitch_u, int32_t pitch_v, size_t width, size_t height,
                               bool interpolate, bool crop) const;
  // The packed I420 size of |width| by |height| (0 without a buffer);
  // scales into |buffer| only when it is that large.
  virtual size_t StretchToBuffer(size_t width, size_t height, uint8_t* buffer, size_t size,
                                 bool interpolate, bool crop) const;
  // Scales into |target| at its size and copies the times to it.
  virtual void StretchToFrame(VideoFrame* target, bool interpolate, bool crop) const;
  // A new scaled frame owned by the caller, or null.
  virtual VideoFrame* Stretch(size_t width, size_t height, bool interpolate,
                              bool crop) const;
  // A new frame of the same kind, owned by the caller, or null.
  virtual VideoFrame* CreateEmptyFrame(int width, int height, size_t pixel_width,
                                       size_t pixel_height, int64_t elapsed_time,
                                       int64_t time_stamp) const = 0;

  // Fills the picture with Y 16, U 128, V 128.
  bool SetToBlack();
  // Reset from a captured frame shown at the display size.
  bool InitFromCapturedFrame(const CapturedFrame* frame, int display_width,
                             int display_height);
  // Whether a captured sample can hold a |width| by |height| picture of
  // |fourcc|; logs why not, and warns of suspicious samples it accepts.
  static bool Validate(uint32_t fourcc, int width, int height, const uint8_t* sample,
                       size_t sample_size);
  // Bytes of a packed I420 picture.
  static size_t SizeOf(size_t width, size_t height) {
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
  }
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIDEOFRAME_H_
