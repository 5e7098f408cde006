/*
 * Holds video frames as I420 pixels in reference-counted buffers. A frame gets its pixels by
 * allocating a buffer, by taking over a caller's array, or through Reset, which crops, rotates and
 * converts a captured sample. Copies share one buffer until MakeExclusive gives a frame its own. A
 * frame has a buffer from construction to destruction, possibly one without pixels, so methods
 * test the data pointer and not the buffer pointer.
 */
#include "vesk/session/phone/morvavideoframe.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "pixan/convert_to_i420.h"
#include "pixan/from_i420.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

// Does not throw when the pixels cannot be allocated: data and length are then left unset, and
// callers detect the failure by comparing length() with what they asked for.
FrameBuffer::FrameBuffer(size_t length) {
  if (length > 0) {
    data_ = new (std::nothrow) uint8_t[length];
    if (data_ != nullptr) length_ = length;
  }
  SetRecord();
}

// Takes ownership of the array, which must come from new[] because the destructor uses delete[].
FrameBuffer::FrameBuffer(uint8_t* pixels, size_t length) : data_(pixels), length_(length) {
  SetRecord();
}

FrameBuffer::~FrameBuffer() {
  // The record never frees the pixels: they go with the array.
  uint8_t* none = nullptr;
  uint32_t length = 0;
  uint32_t size = 0;
  record_.Swap(none, length, size);
  delete[] data_;
}

// Lends the pixels to the engine's frame record. Swap works on references and hands back the old
// contents, so it gets local copies and the members stay as they are.
void FrameBuffer::SetRecord() {
  uint8_t* pixels = data_;
  uint32_t length = static_cast<uint32_t>(length_);
  uint32_t size = static_cast<uint32_t>(length_);
  record_.Swap(pixels, length, size);
}

// Relaxed order is enough, as the caller already has access to the buffer and nothing is published
// by the count.
void FrameBuffer::AddRef() { ref_count_.fetch_add(1, std::memory_order_relaxed); }

void FrameBuffer::Release() {
  // The thread that drops the last reference must see the writes of the other holders before it
  // deletes, which the acquire-release order ensures.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Hands the pixels to the caller, who must free them with delete[]. With data_ cleared, the
// destructor frees nothing.
void FrameBuffer::Detach(uint8_t** pixels, size_t* length) {
  uint8_t* none = nullptr;
  uint32_t record_length = 0;
  uint32_t record_size = 0;
  record_.Swap(none, record_length, record_size);
  *pixels = none;
  *length = record_length;
  data_ = nullptr;
  length_ = 0;
}

MorvaVideoFrame::MorvaVideoFrame() { SetBuffer(new FrameBuffer(0), 0, 0); }

MorvaVideoFrame::~MorvaVideoFrame() { buffer_->Release(); }

void MorvaVideoFrame::SetBuffer(FrameBuffer* buffer, int width, int height) {
  // Taken before the old reference is dropped, so that setting the buffer already held cannot
  // delete it. The null test on the next line is for the call from the constructor.
  buffer->AddRef();
  if (buffer_ != nullptr) buffer_->Release();
  buffer_ = buffer;
  // Zero and negative sizes are stored as 0, which keeps the conversion to size_t from wrapping
  // round.
  width_ = width > 0 ? static_cast<size_t>(width) : 0;
  height_ = height > 0 ? static_cast<size_t>(height) : 0;
}

bool MorvaVideoFrame::Init(const CapturedFrame* frame, int desired_width, int desired_height) {
  return InitFromCapturedFrame(frame, desired_width, desired_height);
}

// Gives the frame a new buffer with uninitialised pixels; other frames sharing the old buffer keep
// it. Returns false when the allocation failed, seen as a length that differs from the size
// needed.
bool MorvaVideoFrame::InitToEmptyBuffer(int width, int height, size_t pixel_width,
                                        size_t pixel_height, int64_t elapsed_time,
                                        int64_t time_stamp) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  SetBuffer(new FrameBuffer(SizeOf(w, h)), width, height);
  pixel_width_ = pixel_width;
  pixel_height_ = pixel_height;
  elapsed_time_ = elapsed_time;
  time_stamp_ = time_stamp;
  rotation_ = 0;
  return buffer_->length() == SizeOf(w, h);
}

bool MorvaVideoFrame::InitToBlack(int width, int height, size_t pixel_width,
                                  size_t pixel_height, int64_t elapsed_time,
                                  int64_t time_stamp) {
  if (!InitToEmptyBuffer(width, height, pixel_width, pixel_height, elapsed_time, time_stamp)) {
    return false;
  }
  return SetToBlack();
}

// The frame takes over the array, with the same new[] rule as its buffer. Nothing is copied, and
// the size is not checked against the width and height.
void MorvaVideoFrame::Attach(uint8_t* buffer, size_t size, int width, int height,
                             size_t pixel_width, size_t pixel_height, int64_t elapsed_time,
                             int64_t time_stamp, int rotation) {
  SetBuffer(new FrameBuffer(buffer, size), width, height);
  pixel_width_ = pixel_width;
  pixel_height_ = pixel_height;
  elapsed_time_ = elapsed_time;
  time_stamp_ = time_stamp;
  rotation_ = rotation;
}

// Empties the buffer object itself, so frames that share it through Copy lose their pixels too.
// The times, pixel shape and rotation of this frame stay.
void MorvaVideoFrame::Detach(uint8_t** buffer, size_t* size) {
  buffer_->Detach(buffer, size);
  width_ = 0;
  height_ = 0;
}

bool MorvaVideoFrame::Reset(uint32_t fourcc, int width, int height, int desired_width,
                            int desired_height, uint8_t* sample, size_t sample_size,
                            size_t pixel_width, size_t pixel_height, int64_t elapsed_time,
                            int64_t time_stamp, int rotation) {
  // Checked before anything is changed, so a rejected sample leaves the frame as it was. A later
  // failure does not: the old buffer is gone by then.
  if (!Validate(fourcc, width, height, sample, sample_size)) return false;
  const uint32_t format = CanonicalFourCC(fourcc);
  // Sizes above 4 are rounded down to a multiple of 4, for example 638 to 636; smaller ones stay.
  if (desired_width > 4) desired_width &= ~3;
  if (desired_height > 4) desired_height &= ~3;
  // A quarter turn swaps the sides of the result: 640x360 cut from the sample at 90 degrees needs
  // a 360x640 buffer. The crop itself is still measured in the unrotated sample.
  const bool sideways = rotation == 90 || rotation == 270;
  const int frame_width = sideways ? desired_height : desired_width;
  const int frame_height = sideways ? desired_width : desired_height;
  if (!InitToEmptyBuffer(frame_width, frame_height, pixel_width, pixel_height, elapsed_time,
                         time_stamp)) {
    return false;
  }
  // Has to follow InitToEmptyBuffer, which sets the rotation to 0.
  rotation_ = rotation;
  // Centres the crop on an even offset, so it does not split a pair of pixels that share chroma.
  // From 646 to 640 the margin of 3 becomes 2.
  const int crop_x = ((width - desired_width) / 2) & ~1;
  // The height may be negative; its size counts for the crop, and its sign is passed on to the
  // converter with the desired height.
  const int crop_y = ((std::abs(height) - desired_height) / 2) & ~1;
  const int result = pixan::ConvertToI420(
      sample, static_cast<int64_t>(sample_size), GetYPlane(), GetYPitch(), GetUPlane(),
      GetUPitch(), GetVPlane(), GetVPitch(), crop_x, crop_y, width, height, desired_width,
      height < 0 ? -desired_height : desired_height, rotation, format);
  if (result != 0) {
    LOG(LS_ERROR) << "Error parsing format: " << FourccText(format)
                  << " return code : " << result;
    return false;
  }
  return true;
}

const uint8_t* MorvaVideoFrame::GetYPlane() const { return buffer_->data(); }
uint8_t* MorvaVideoFrame::GetYPlane() { return buffer_->data(); }

// The U plane follows the Y plane without a gap. The test avoids arithmetic on a null pointer
// after a Detach.
const uint8_t* MorvaVideoFrame::GetUPlane() const {
  return buffer_->data() ? buffer_->data() + width_ * height_ : nullptr;
}
uint8_t* MorvaVideoFrame::GetUPlane() {
  return buffer_->data() ? buffer_->data() + width_ * height_ : nullptr;
}

const uint8_t* MorvaVideoFrame::GetVPlane() const {
  const uint8_t* u = GetUPlane();
  // The chroma rows are rounded up for odd heights: a height of 5 has 3 rows of U before V begins.
  return u ? u + ((height_ + 1) / 2) * GetUPitch() : nullptr;
}
uint8_t* MorvaVideoFrame::GetVPlane() {
  uint8_t* u = GetUPlane();
  return u ? u + ((height_ + 1) / 2) * GetUPitch() : nullptr;
}

// Shares the pixels instead of copying them, so a write through either frame shows in both until
// one calls MakeExclusive. Returns null for a frame without pixels; otherwise the caller owns the
// result.
VideoFrame* MorvaVideoFrame::Copy() const {
  if (buffer_->data() == nullptr) return nullptr;
  MorvaVideoFrame* copy = new MorvaVideoFrame;
  copy->SetBuffer(buffer_, static_cast<int>(width_), static_cast<int>(height_));
  copy->pixel_width_ = pixel_width_;
  copy->pixel_height_ = pixel_height_;
  copy->elapsed_time_ = elapsed_time_;
  copy->time_stamp_ = time_stamp_;
  copy->rotation_ = rotation_;
  return copy;
}

// Copies the pixels into a buffer of this frame's own, even when nobody shares the old one. On
// failure the frame keeps its old buffer.
bool MorvaVideoFrame::MakeExclusive() {
  FrameBuffer* own = new FrameBuffer(buffer_->length());
  if (own->length() != buffer_->length()) {
    // The new buffer has no holder yet; taking and dropping one reference makes it delete itself.
    own->AddRef();
    own->Release();
    return false;
  }
  if (own->length() > 0) std::memcpy(own->data(), buffer_->data(), own->length());
  SetBuffer(own, static_cast<int>(width_), static_cast<int>(height_));
  return true;
}

// Returns the size needed whether or not it copied, so a caller can pass null to ask for the size.
// A buffer that is too small is left untouched.
size_t MorvaVideoFrame::CopyToBuffer(uint8_t* buffer, size_t size) const {
  if (buffer_->data() == nullptr) return 0;
  const size_t needed = buffer_->length();
  if (buffer != nullptr && size >= needed) std::memcpy(buffer, buffer_->data(), needed);
  return needed;
}

// Uses nothing of this frame; the new one has unset pixels and belongs to the caller.
VideoFrame* MorvaVideoFrame::CreateEmptyFrame(int width, int height, size_t pixel_width,
                                              size_t pixel_height, int64_t elapsed_time,
                                              int64_t time_stamp) const {
  MorvaVideoFrame* frame = new MorvaVideoFrame;
  if (!frame->InitToEmptyBuffer(width, height, pixel_width, pixel_height, elapsed_time,
                                time_stamp)) {
    delete frame;
    return nullptr;
  }
  return frame;
}

}  // namespace phone
