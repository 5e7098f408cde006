/*
 * Holds one video picture in a kit image that the frame owns, together with its pixel shape, times
 * and rotation. The picture arrives by conversion (Reset), by a pointer swap with a capturer
 * (TakeCapturedImage), by adopting a ready image, or as black. Reset and TakeCapturedImage change
 * the image pointer and the figures after the last step that can fail, so a refusal leaves both as
 * they were. The plane getters read straight through the image; without one they report zero sizes
 * and null planes.
 */
#include "vesk/session/phone/dezvideoframe.h"

#include <atomic>
#include <cstdlib>

#include "pixan/convert_to_i420.h"
#include "pixan/from_i420.h"
#include "pixan/planes.h"
#include "platform/dez/dez.h"
#include "platform/dez/dezimage.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

namespace {

std::atomic<bool> g_dez_frame_os_ready{false};
std::atomic<bool> g_dez_frame_video_ready{false};

// Runs the kit's two start-up steps in order. A flag is set once its step has succeeded, so after
// a failure the next call tries that step again.
bool DezFrameKitReady() {
  if (!g_dez_frame_os_ready) {
    if (!platform::DezOsInitialize()) return false;
    g_dez_frame_os_ready = true;
  }
  if (!g_dez_frame_video_ready) {
    if (!platform::DezVideoCommonInitialize()) return false;
    g_dez_frame_video_ready = true;
  }
  return true;
}

// A kit image of that size, or null (a failed record is freed, never
// destructed).
platform::DezImage420* DezFrameNewImage(int width, int height) {
  platform::DezImage420* image = platform::DezImage420Construct(width, height);
  if (!platform::DezImage420Valid(image)) {
    platform::DezImage420Free(image);
    return nullptr;
  }
  return image;
}

}  // namespace

DezVideoFrame::~DezVideoFrame() { platform::DezImage420Destruct(image_); }

// Destroys the former image before taking the new one. The equality test is needed because
// ImageOfSize may hand back the held image; without it that image would be destroyed and then kept
// as a dangling pointer.
void DezVideoFrame::Attach(platform::DezImage420* image) {
  if (image == image_) return;
  platform::DezImage420Destruct(image_);
  image_ = image;
}

// The result is not attached yet, so a caller that fails later must destroy it if it is new. The
// shown size is compared: a 640x480 image cropped to 640x400 is reused for 640x400.
platform::DezImage420* DezVideoFrame::ImageOfSize(int width, int height) {
  if (image_ != nullptr && image_->width == width && image_->height == height) return image_;
  return DezFrameNewImage(width, height);
}

bool DezVideoFrame::Reset(uint32_t fourcc, int width, int height, int display_width,
                          int display_height, uint8_t* sample, size_t sample_size,
                          size_t pixel_width, size_t pixel_height, int64_t elapsed_time,
                          int64_t time_stamp, int rotation) {
  if (!DezFrameKitReady()) return false;
  // A negative height means a bottom-up picture: the magnitude serves the size checks, and the
  // sign travels on to the conversion with both heights.
  const int abs_height = std::abs(height);
  if (width < display_width || abs_height < display_height) return false;
  if (!Validate(fourcc, width, height, sample, sample_size)) return false;
  // The display size describes the picture before the turn, so a quarter turn swaps it: 640x480
  // turned by 90 needs a 480x640 image.
  const bool sideways = rotation == 90 || rotation == 270;
  const int out_width = sideways ? display_height : display_width;
  const int out_height = sideways ? display_width : display_height;
  platform::DezImage420* image = ImageOfSize(out_width, out_height);
  if (image == nullptr) return false;
  // Centres the crop and rounds its origin down to even, since a 4:2:0 chroma sample covers two
  // columns and two rows. 64 shown as 48 starts at 8; 64 shown as 58 gives 3, rounded to 2.
  const int crop_x = ((width - display_width) / 2) & ~1;
  const int crop_y = ((abs_height - display_height) / 2) & ~1;
  const uint32_t format = CanonicalFourCC(fourcc);
  const int result = pixan::ConvertToI420(
      sample, static_cast<int64_t>(sample_size), image->y, image->pitch_y, image->u,
      image->pitch_u, image->v, image->pitch_v, crop_x, crop_y, width, height, display_width,
      height < 0 ? -display_height : display_height, rotation, format);
  if (result != 0) {
    LOG(LS_ERROR) << "Error parsing format: " << FourccText(format)
                  << " return code: " << result << " size: " << width << "x" << height << " "
                  << sample_size;
    // A new image has no other owner yet. The held one may have been the target and must stay with
    // the frame.
    if (image != image_) platform::DezImage420Destruct(image);
    return false;
  }
  Attach(image);
  pixel_width_ = static_cast<uint32_t>(pixel_width);
  pixel_height_ = static_cast<uint32_t>(pixel_height);
  elapsed_time_ = elapsed_time;
  time_stamp_ = time_stamp;
  rotation_ = rotation;
  return true;
}

bool DezVideoFrame::TakeCapturedImage(const CapturedFrame* frame, int display_width,
                                      int display_height) {
  if (frame == nullptr || frame->kit_image == nullptr || !DezFrameKitReady()) return false;
  // The slot points at the capturer's own pointer, which lets the swap below change owners without
  // copying pixels. The whole-image test stands first because later ones read the record's fields.
  platform::DezImage420* image = *frame->kit_image;
  // A whole image of the kit's own building (it frees it), not the held one.
  if (!platform::DezImage420Whole(image) || image->built_width != image->width ||
      image->built_height != image->height || image == image_ ||
      CanonicalFourCC(frame->fourcc) != FOURCC_I420 || frame->rotation != 0 ||
      frame->width != image->width || frame->height != image->height ||
      frame->data != image->y || display_width < 1 || display_height < 1 ||
      frame->width < display_width || frame->height < display_height ||
      frame->data_size != SizeOf(static_cast<size_t>(image->width),
                                 static_cast<size_t>(image->height))) {
    return false;
  }
  if (!Validate(frame->fourcc, frame->width, frame->height, image->y, frame->data_size)) {
    return false;
  }
  // The centre part Reset would copy, kept where it is.
  const int crop_x = ((frame->width - display_width) / 2) & ~1;
  // 640x480 shown as 640x400 starts at row 40. The crop is the last step that can fail and comes
  // before the swap, so after a false both sides still hold the image they had.
  const int crop_y = ((frame->height - display_height) / 2) & ~1;
  if ((display_width != image->width || display_height != image->height) &&
      !platform::DezImage420Crop(image, crop_x, crop_y, display_width, display_height)) {
    return false;
  }
  *frame->kit_image = image_;
  image_ = image;
  pixel_width_ = frame->pixel_width;
  pixel_height_ = frame->pixel_height;
  elapsed_time_ = frame->elapsed_time;
  time_stamp_ = frame->time_stamp;
  rotation_ = 0;
  return true;
}

bool DezVideoFrame::InitToBlack(int width, int height, size_t pixel_width,
                                size_t pixel_height, int64_t elapsed_time,
                                int64_t time_stamp) {
  platform::DezImage420* image = ImageOfSize(width, height);
  if (image == nullptr) return false;
  Attach(image);
  pixel_width_ = static_cast<uint32_t>(pixel_width);
  pixel_height_ = static_cast<uint32_t>(pixel_height);
  elapsed_time_ = elapsed_time;
  time_stamp_ = time_stamp;
  rotation_ = 0;
  return SetToBlack();
}

bool DezVideoFrame::InitAroundImage(platform::DezImage420* image, size_t pixel_width,
                                    size_t pixel_height, int64_t elapsed_time,
                                    int64_t time_stamp) {
  if (!platform::DezImage420Valid(image)) return false;
  Attach(image);
  pixel_width_ = static_cast<uint32_t>(pixel_width);
  pixel_height_ = static_cast<uint32_t>(pixel_height);
  elapsed_time_ = elapsed_time;
  time_stamp_ = time_stamp;
  rotation_ = 0;
  return true;
}

// Gives up ownership without destroying. The frame is then empty, though its times, pixel size and
// rotation stay.
platform::DezImage420* DezVideoFrame::DetachImage() {
  platform::DezImage420* image = image_;
  image_ = nullptr;
  return image;
}

size_t DezVideoFrame::GetWidth() const { return image_ ? image_->width : 0; }
size_t DezVideoFrame::GetHeight() const { return image_ ? image_->height : 0; }
const uint8_t* DezVideoFrame::GetYPlane() const { return image_ ? image_->y : nullptr; }
uint8_t* DezVideoFrame::GetYPlane() { return image_ ? image_->y : nullptr; }
const uint8_t* DezVideoFrame::GetUPlane() const { return image_ ? image_->u : nullptr; }
uint8_t* DezVideoFrame::GetUPlane() { return image_ ? image_->u : nullptr; }
const uint8_t* DezVideoFrame::GetVPlane() const { return image_ ? image_->v : nullptr; }
uint8_t* DezVideoFrame::GetVPlane() { return image_ ? image_->v : nullptr; }
int32_t DezVideoFrame::GetYPitch() const { return image_ ? image_->pitch_y : 0; }
int32_t DezVideoFrame::GetUPitch() const { return image_ ? image_->pitch_u : 0; }
int32_t DezVideoFrame::GetVPitch() const { return image_ ? image_->pitch_v : 0; }

// An empty frame copies to another empty frame, so null means the kit could not copy the image.
// The caller owns the result.
VideoFrame* DezVideoFrame::Copy() const {
  platform::DezImage420* image = nullptr;
  if (image_ != nullptr) {
    image = platform::DezImage420Copy(image_);
    if (!platform::DezImage420Valid(image)) {
      platform::DezImage420Free(image);
      return nullptr;
    }
  }
  DezVideoFrame* copy = new DezVideoFrame;
  copy->image_ = image;
  copy->pixel_width_ = pixel_width_;
  copy->pixel_height_ = pixel_height_;
  copy->elapsed_time_ = elapsed_time_;
  copy->time_stamp_ = time_stamp_;
  copy->rotation_ = rotation_;
  return copy;
}

// With no sharing between frames nothing has to be separated; the answer says whether there is a
// valid image at all.
bool DezVideoFrame::MakeExclusive() { return platform::DezImage420Valid(image_); }

size_t DezVideoFrame::CopyToBuffer(uint8_t* buffer, size_t size) const {
  if (image_ == nullptr) return 0;
  const size_t w = GetWidth();
  const size_t h = GetHeight();
  const size_t needed = SizeOf(w, h);
  // A null or short buffer gets nothing written, yet the needed size is still returned, so a
  // caller can ask first and allocate afterwards. Chroma rounds up: for 5x3, u starts at 15, v at
  // 21, and 27 bytes are needed.
  if (buffer != nullptr && size >= needed) {
    const int chroma_pitch = static_cast<int>((w + 1) / 2);
    uint8_t* y = buffer;
    uint8_t* u = y + w * h;
    uint8_t* v = u + static_cast<size_t>(chroma_pitch) * ((h + 1) / 2);
    pixan::I420Copy(image_->y, image_->pitch_y, image_->u, image_->pitch_u, image_->v,
                    image_->pitch_v, y, static_cast<int>(w), u, chroma_pitch, v, chroma_pitch,
                    static_cast<int>(w), static_cast<int>(h));
  }
  return needed;
}

// Builds a separate frame and takes nothing from this one; the pixels are not set here and the
// rotation stays at its default 0.
VideoFrame* DezVideoFrame::CreateEmptyFrame(int width, int height, size_t pixel_width,
                                            size_t pixel_height, int64_t elapsed_time,
                                            int64_t time_stamp) const {
  platform::DezImage420* image = DezFrameNewImage(width, height);
  if (image == nullptr) return nullptr;
  DezVideoFrame* frame = new DezVideoFrame;
  frame->image_ = image;
  frame->pixel_width_ = static_cast<uint32_t>(pixel_width);
  frame->pixel_height_ = static_cast<uint32_t>(pixel_height);
  frame->elapsed_time_ = elapsed_time;
  frame->time_stamp_ = time_stamp;
  return frame;
}

}  // namespace phone
