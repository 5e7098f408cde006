#include "vesk/session/phone/videocapturer.h"

#include <algorithm>

#include "vesk/base/logging.h"

namespace phone {

void VideoCapturer::SetSupportedFormats(
    const std::vector<VideoFormat>& formats) {
  if (!supported_formats_) {
    supported_formats_ = std::make_unique<std::vector<VideoFormat>>(formats);
  } else {
    *supported_formats_ = formats;
  }
}

void VideoCapturer::SetCaptureFormat(const VideoFormat* format) {
  capture_format_ = format ? std::make_unique<VideoFormat>(*format) : nullptr;
}

int64_t VideoCapturer::GetFormatDistance(const VideoFormat& desired,
                                         const VideoFormat& supported) {
  const uint32_t supported_fourcc = CanonicalFourCC(supported.fourcc);
  int64_t fourcc_term = 0;
  if (desired.fourcc == FOURCC_ANY) {
    std::vector<uint32_t> preferred;
    if (!GetPreferredFourccs(&preferred)) return kUnusableDistance;
    auto it = std::find_if(preferred.begin(), preferred.end(),
                           [supported_fourcc](uint32_t fourcc) {
                             return CanonicalFourCC(fourcc) == supported_fourcc;
                           });
    if (it == preferred.end()) return kUnusableDistance;
    fourcc_term = it - preferred.begin();
  } else if (supported_fourcc != CanonicalFourCC(desired.fourcc)) {
    return kUnusableDistance;
  }

  // The height the supported width would have at the desired aspect ratio.
  // Figured in 64 bits, not 32: a camera's width times a desired height
  // past 2^31 (say 65536 by 65536) would overflow, which is undefined and
  // gives a wrong, even negative, height.
  int64_t aspect_height = desired.height;
  if (desired.width != 0) {
    aspect_height = static_cast<int64_t>(supported.width) * desired.height /
                    desired.width;
  }
  int64_t delta_w = static_cast<int64_t>(supported.width) - desired.width;
  int64_t delta_h = supported.height - aspect_height;
  const int supported_fps = supported.framerate();
  int64_t delta_fps = static_cast<int64_t>(supported_fps) - desired.framerate();

  // Going down in size costs three times as much as going up.
  if (delta_w < 0) delta_w *= -3;
  if (delta_h < 0) delta_h *= -3;
  // A lower rate is flagged; below 14 frames per second it is a last resort.
  int64_t flag = 0;
  if (delta_fps < 0) {
    delta_fps = -delta_fps;
    flag = supported_fps >= 14 ? (int64_t{1} << 15) : (int64_t{1} << 62);
  }
  return (delta_w << 28) | (delta_h << 16) | (delta_fps << 8) | fourcc_term |
         flag;
}

bool VideoCapturer::GetBestCaptureFormat(const VideoFormat& desired,
                                         VideoFormat* best) {
  if (!supported_formats_) return false;
  LOG(LS_INFO) << " Capture Requested " << desired.ToString();
  int64_t best_distance = kUnusableDistance;
  const VideoFormat* kept = nullptr;
  for (const VideoFormat& format : *supported_formats_) {
    const int64_t distance = GetFormatDistance(desired, format);
    LOG(LS_INFO) << " Supported " << format.ToString() << " distance "
                 << distance;
    if (distance < best_distance) {
      best_distance = distance;
      kept = &format;
    }
  }
  if (!kept) {
    LOG(LS_ERROR) << " No acceptable camera format found";
    return false;
  }
  VideoFormat result(kept->width, kept->height,
                     std::max(desired.interval, kept->interval), kept->fourcc);
  LOG(LS_INFO) << " Best " << result.ToString() << " distance "
               << best_distance;
  if (best) *best = result;
  return true;
}

}  // namespace phone
