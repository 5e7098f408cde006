/*
 * Folds FOURCC aliases into canonical codes, turns frame intervals into rates and renders formats
 * as text. Codes are unpacked from the low byte up, matching how MakeFourCC packs them.
 */
#include "vesk/session/phone/videocommon.h"

#include <algorithm>

namespace phone {

uint32_t CanonicalFourCC(uint32_t fourcc) {
  static constexpr struct {
    uint32_t alias;
    uint32_t canonical;
  } kAliases[] = {
      {FOURCC_IYUV, FOURCC_I420}, {FOURCC_YU12, FOURCC_I420},
      {FOURCC_YU16, FOURCC_I422}, {FOURCC_YU24, FOURCC_I444},
      {FOURCC_YUYV, FOURCC_YUY2}, {FOURCC_YUVS, FOURCC_YUY2},
      {FOURCC_HDYC, FOURCC_UYVY}, {FOURCC_2VUY, FOURCC_UYVY},
      {FOURCC_BA81, FOURCC_BGGR}, {FOURCC_JPEG, FOURCC_MJPG},
      {FOURCC_DMB1, FOURCC_MJPG}, {FOURCC_RGB3, FOURCC_RAW},
      {FOURCC_BGR3, FOURCC_24BG},
  };
  for (const auto& alias : kAliases) {
    if (alias.alias == fourcc) return alias.canonical;
  }
  return fourcc;
}

// The clamp prevents a division by zero and caps the result at 10000: 66666666 ns gives 15, and 0
// gives 10000. The division truncates.
int VideoFormat::IntervalToFps(int64_t interval) {
  return static_cast<int>(kNumNanosecsPerSec /
                          std::max(interval, kMinimumInterval));
}

std::string VideoFormat::ToString() const {
  std::string text;
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = static_cast<uint8_t>(fourcc >> (8 * i));
    // One unprintable byte, such as those of FOURCC_ANY or a zero code, drops the whole prefix and
    // leaves just the size and rate.
    if (c < 32 || c >= 127) printable = false;
    text.push_back(static_cast<char>(c));
  }
  if (printable) {
    text.push_back(' ');
  } else {
    text.clear();
  }
  text += std::to_string(width) + "x" + std::to_string(height) + "x" +
          std::to_string(framerate());
  return text;
}

bool CapturedFrame::GetDataSize(uint32_t* size) const {
  if (!size || data_size == kUnknownDataSize) return false;
  *size = data_size;
  return true;
}

std::string FourccText(uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    text.push_back(static_cast<char>(static_cast<uint8_t>(fourcc >> (8 * i))));
  }
  return text;
}

}  // namespace phone
