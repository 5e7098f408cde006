/*
 * Checks captured samples against their claimed format and size, and converts and scales I420
 * pictures using the plane, pitch and size getters that subclasses supply. The scaling calls
 * funnel downwards: Stretch makes a frame and calls StretchToFrame, which like StretchToBuffer
 * ends in StretchToPlanes, where cropping and scaling take place. InitFromCapturedFrame only
 * cleans the rotation and hands the rest to the subclass's Reset. The two process-wide atomics
 * thin out Validate's logging and never affect its verdict.
 */
#include "vesk/session/phone/videoframe.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pixan/from_i420.h"
#include "pixan/planes.h"
#include "pixan/scale.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

namespace {

constexpr int kVideoFrameMaxSide = 16384;
constexpr size_t kVideoFrameMaxSampleSize = 1000000000;
constexpr uint32_t kFourccH264 = MakeFourCC('H', '2', '6', '4');

// Counts oversized samples over all frames and threads, so the log limit is shared by the whole
// process.
std::atomic<int> g_too_large_samples{0};
std::atomic<bool> g_validate_passed_once{false};

int VideoFrameBitsPerPixel(uint32_t fourcc) {
  switch (fourcc) {
    case FOURCC_I420:
    case FOURCC_M420:
    case FOURCC_Q420:
    case MakeFourCC('I', '4', '1', '1'):
    case FOURCC_NV12:
    case FOURCC_NV21:
    case FOURCC_YV12:
      return 12;
    case FOURCC_YUY2:
    case FOURCC_UYVY:
    case FOURCC_I422:
    case MakeFourCC('Y', 'V', '1', '6'):
    case MakeFourCC('R', '4', '4', '4'):
    case MakeFourCC('R', 'G', 'B', 'O'):
    case MakeFourCC('R', 'G', 'B', 'P'):
      return 16;
    case MakeFourCC('V', '2', '1', '0'):
      return 22;
    case FOURCC_24BG:
    case FOURCC_RAW:
    case MakeFourCC('Y', 'V', '2', '4'):
    case FOURCC_I444:
      return 24;
    case FOURCC_BGRA:
    case FOURCC_ARGB:
    case FOURCC_ABGR:
      return 32;
    // Zero marks compressed formats, whose size does not follow from the dimensions; Validate then
    // uses a minimum per 16x16 block.
    case kFourccH264:
    case FOURCC_MJPG:
      return 0;
    default:
      // An unlisted format must still bring at least one byte per pixel.
      return 8;
  }
}

// The first bytes of a sample in decimal, each followed by ", "; never
// more than the sample holds.
std::string VideoFrameSampleHead(const uint8_t* sample, size_t size) {
  // At most the bytes the sample has: a sample of fewer than four bytes
  // ends short rather than having bytes past its end read for the log.
  std::string text = " sample[0..3]: ";
  for (size_t i = 0; i < 4 && i < size; ++i) {
    text += std::to_string(sample[i]) + ", ";
  }
  return text;
}

}  // namespace

// The checks run from cheap to costly and the first failure returns false. Once the size cap is
// passed the sample is accepted, and the later tests only log.
bool VideoFrame::Validate(uint32_t fourcc, int width, int height, const uint8_t* sample,
                          size_t sample_size) {
  const int64_t w = width;
  // A negative height counts by its magnitude, so -480 is checked as 480. Widening before taking
  // the absolute value keeps the smallest int from overflowing.
  const int64_t h = std::llabs(static_cast<long long>(height));
  if (w < 1 || w > kVideoFrameMaxSide || h < 1 || h > kVideoFrameMaxSide) {
    LOG(LS_ERROR) << "Invalid dimensions: " << w << "x" << h;
    return false;
  }
  const uint32_t format = CanonicalFourCC(fourcc);
  const int bpp = VideoFrameBitsPerPixel(format);
  // Raw rows are rounded up to whole bytes: 641x480 at 12 bits gives 962 bytes a row and 461760 in
  // all. Compressed samples need half a byte per 16x16 block, so 640x480 has 40 * 30 blocks and
  // needs 600 bytes. The multiplication by 4 must come before the division by 8, since 4 / 8 alone
  // is 0 in integers.
  const uint64_t expected =
      bpp > 0 ? static_cast<uint64_t>(h) * ((w * bpp + 7) / 8)
              : static_cast<uint64_t>((h + 15) / 16) * ((w + 15) / 16) * 4 / 8;
  const std::string that = " format: " + FourccText(format) + " bpp: " + std::to_string(bpp) +
                           " size: " + std::to_string(w) + "x" + std::to_string(h);
  // This must precede the size checks, because their log text reads the sample's first bytes.
  if (sample == nullptr) {
    LOG(LS_ERROR) << "NULL sample pointer." << that << " expected: " << expected << " "
                  << sample_size;
    return false;
  }
  if (sample_size < expected) {
    LOG(LS_ERROR) << "Size field is too small." << that << " " << sample_size
                  << " expected: " << expected << VideoFrameSampleHead(sample, sample_size);
    return false;
  }
  if (sample_size > kVideoFrameMaxSampleSize) {
    LOG(LS_WARNING) << "Size field is invalid." << that << " " << sample_size
                    << " expected: " << 2 * expected
                    << VideoFrameSampleHead(sample, sample_size);
    return false;
  }
  // More than twice the expected size is odd but accepted: for 640x480 I420, anything above 921600
  // bytes. Compressed formats are left out because their expected size is only a lower bound.
  if (bpp >= 8 && sample_size > 2 * expected) {
    // fetch_add returns the count before the increment, so the 1st, 101st and 201st cases are
    // logged.
    if (g_too_large_samples.fetch_add(1) % 100 == 0) {
      LOG(LS_WARNING) << "Size field is too large." << that << " bytes: " << sample_size
                      << " expected: " << 2 * expected
                      << VideoFrameSampleHead(sample, sample_size);
    }
  }
  // Comparing the sample with itself shifted by four bytes succeeds only when its first four bytes
  // repeat to the end. The last two groups are compared first, so a differing tail avoids the full
  // scan, and the size test keeps the subtraction of 8 from wrapping.
  if (sample_size >= 8 &&
      std::memcmp(sample + sample_size - 8, sample + sample_size - 4, 4) == 0 &&
      std::memcmp(sample, sample + 4, sample_size - 4) == 0) {
    LOG(LS_WARNING) << "Duplicate value for all pixels." << that << " bytes: " << sample_size
                    << " expected: " << expected << VideoFrameSampleHead(sample, sample_size);
  }
  // exchange returns the old value, so one thread alone logs the first success.
  if (!g_validate_passed_once.exchange(true)) {
    LOG(LS_INFO) << "Validate frame passed." << that << " bytes: " << sample_size
                 << " expected: " << expected << VideoFrameSampleHead(sample, sample_size);
  }
  return true;
}

// A null or short buffer yields the needed size with nothing written, so a caller can ask for the
// size first. The stride is not compared with the width; the caller must pass one that holds a
// full row.
size_t VideoFrame::ConvertToRgbBuffer(uint32_t to_fourcc, uint8_t* buffer, size_t size,
                                      int stride_rgb) const {
  if (GetYPlane() == nullptr) return 0;
  const size_t height = GetHeight();
  const size_t needed = height * static_cast<size_t>(std::abs(static_cast<long>(stride_rgb)));
  if (buffer == nullptr || size < needed) {
    LOG(LS_WARNING) << "RGB buffer is not large enough";
    return needed;
  }
  // A negative stride writes the rows bottom-up: the first row is the
  // buffer's last.
  uint8_t* first_row = stride_rgb < 0 && height > 0
                           ? buffer + (height - 1) * static_cast<size_t>(-stride_rgb)
                           : buffer;
  // The stride keeps its sign, so the converter steps backwards from first_row. With 480 rows and
  // a stride of -2560, it starts at byte 479 * 2560 = 1226240 and ends with the row at offset 0.
  if (pixan::ConvertFromI420(GetYPlane(), GetYPitch(), GetUPlane(), GetUPitch(), GetVPlane(),
                             GetVPitch(), first_row, stride_rgb, static_cast<int>(GetWidth()),
                             static_cast<int>(height), to_fourcc) != 0) {
    LOG(LS_WARNING) << "RGB type not supported: " << to_fourcc;
    return 0;
  }
  return needed;
}

// Cropping copies no pixels: it moves the source pointers and shrinks the source size before the
// scaler runs. The destination planes must already hold the requested size at the given pitches.
void VideoFrame::StretchToPlanes(uint8_t* y, uint8_t* u, uint8_t* v, int32_t pitch_y,
                                 int32_t pitch_u, int32_t pitch_v, size_t width,
                                 size_t height, bool interpolate, bool crop) const {
  if (GetYPlane() == nullptr || GetUPlane() == nullptr || GetVPlane() == nullptr) return;
  const uint8_t* in_y = GetYPlane();
  const uint8_t* in_u = GetUPlane();
  const uint8_t* in_v = GetVPlane();
  size_t iw = GetWidth();
  size_t ih = GetHeight();
  // An empty destination skips the crop, which would otherwise divide by zero.
  if (crop && width > 0 && height > 0) {
    // Cross-multiplying compares the two aspect ratios without rounding; equal ratios take neither
    // branch and keep the whole picture.
    if (width * ih < height * iw) {
      // Wider than the destination: keep the centre columns.
      const size_t kept = (width * ih / height) & ~static_cast<size_t>(1);
      // k counts chroma columns, and luma moves by twice as many, so colour stays aligned with
      // brightness. Cutting 1280x720 for a 480x480 target keeps 720 columns, k is (640 - 360) / 2
      // = 140, and luma starts at column 280.
      const size_t k = ((iw / 2) - ((width * ih / height) / 2)) / 2;
      in_y += 2 * k;
      in_u += k;
      in_v += k;
      iw = kept;
    } else if (height * iw < width * ih) {
      // Taller: keep the centre rows.
      const size_t kept = height * iw / width;
      // Half the spare rows lie above the cut, halved again because a chroma row spans two luma
      // rows. Cutting 640x480 for 640x360 gives k = 120 / 4 = 30, so luma skips 60 rows and chroma
      // 30.
      const size_t k = (ih - kept) / 4;
      in_y += 2 * k * GetYPitch();
      in_u += k * GetUPitch();
      in_v += k * GetVPitch();
      ih = kept;
    }
  }
  pixan::Scale(in_y, in_u, in_v, GetYPitch(), GetUPitch(), GetVPitch(), static_cast<int>(iw),
               static_cast<int>(ih), y, u, v, pitch_y, pitch_u, pitch_v,
               static_cast<int>(width), static_cast<int>(height), interpolate);
}

// The result is a size, not proof of writing: it is the same when the buffer is too small or this
// frame lacks a plane.
size_t VideoFrame::StretchToBuffer(size_t width, size_t height, uint8_t* buffer, size_t size,
                                   bool interpolate, bool crop) const {
  if (buffer == nullptr) return 0;
  const size_t needed = SizeOf(width, height);
  if (size >= needed) {
    // Odd sides round the chroma up, matching SizeOf. For 5x3, Y takes 15 bytes, U starts at 15
    // and V at 21, each 3 by 2, for 27 in all.
    const size_t chroma_pitch = (width + 1) / 2;
    uint8_t* y = buffer;
    uint8_t* u = y + width * height;
    uint8_t* v = u + chroma_pitch * ((height + 1) / 2);
    StretchToPlanes(y, u, v, static_cast<int32_t>(width), static_cast<int32_t>(chroma_pitch),
                    static_cast<int32_t>(chroma_pitch), width, height, interpolate, crop);
  }
  return needed;
}

void VideoFrame::StretchToFrame(VideoFrame* target, bool interpolate, bool crop) const {
  if (target == nullptr) return;
  StretchToPlanes(target->GetYPlane(), target->GetUPlane(), target->GetVPlane(),
                  target->GetYPitch(), target->GetUPitch(), target->GetVPitch(),
                  target->GetWidth(), target->GetHeight(), interpolate, crop);
  // The times are copied even if StretchToPlanes returned early; the target's rotation is left
  // alone.
  target->SetElapsedTime(GetElapsedTime());
  target->SetTimeStamp(GetTimeStamp());
}

VideoFrame* VideoFrame::Stretch(size_t width, size_t height, bool interpolate,
                                bool crop) const {
  VideoFrame* frame =
      CreateEmptyFrame(static_cast<int>(width), static_cast<int>(height), GetPixelWidth(),
                       GetPixelHeight(), GetElapsedTime(), GetTimeStamp());
  if (frame != nullptr) StretchToFrame(frame, interpolate, crop);
  return frame;
}

// Luma 16 with neutral chroma 128 is black in video range; zeroing all three planes would show
// green.
bool VideoFrame::SetToBlack() {
  return pixan::I420Rect(GetYPlane(), GetYPitch(), GetUPlane(), GetUPitch(), GetVPlane(),
                         GetVPitch(), 0, 0, static_cast<int>(GetWidth()),
                         static_cast<int>(GetHeight()), 16, 128, 128) == 0;
}

bool VideoFrame::InitFromCapturedFrame(const CapturedFrame* frame, int display_width,
                                       int display_height) {
  if (frame == nullptr) return false;
  // Only the three quarter-turn values pass; anything else, such as 45 or 360, becomes 0.
  const int rotation =
      (frame->rotation == 90 || frame->rotation == 180 || frame->rotation == 270)
          ? frame->rotation
          : 0;
  // Reset takes a non-const sample, hence the cast. Width and height go on unchanged, a negative
  // height included.
  return Reset(frame->fourcc, frame->width, frame->height, display_width, display_height,
               static_cast<uint8_t*>(const_cast<void*>(frame->data)), frame->data_size,
               frame->pixel_width, frame->pixel_height, frame->elapsed_time, frame->time_stamp,
               rotation);
}

}  // namespace phone
