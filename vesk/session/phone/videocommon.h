// Video formats, captured frames and the folding of FOURCC aliases into one
// canonical code.

#ifndef VESK_SESSION_PHONE_VIDEOCOMMON_H_
#define VESK_SESSION_PHONE_VIDEOCOMMON_H_

#include <cstdint>
#include <string>

namespace platform {
struct DezImage420;
}

namespace phone {

// Four characters, the first in the low byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

enum FourCC : uint32_t {
  FOURCC_I420 = MakeFourCC('I', '4', '2', '0'),
  FOURCC_I422 = MakeFourCC('I', '4', '2', '2'),
  FOURCC_I444 = MakeFourCC('I', '4', '4', '4'),
  FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),
  FOURCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y'),
  FOURCC_BGGR = MakeFourCC('B', 'G', 'G', 'R'),
  FOURCC_MJPG = MakeFourCC('M', 'J', 'P', 'G'),
  FOURCC_RAW = MakeFourCC('r', 'a', 'w', ' '),
  FOURCC_24BG = MakeFourCC('2', '4', 'B', 'G'),
  FOURCC_YV12 = MakeFourCC('Y', 'V', '1', '2'),
  FOURCC_NV12 = MakeFourCC('N', 'V', '1', '2'),
  FOURCC_NV21 = MakeFourCC('N', 'V', '2', '1'),
  FOURCC_M420 = MakeFourCC('M', '4', '2', '0'),
  FOURCC_Q420 = MakeFourCC('Q', '4', '2', '0'),
  FOURCC_ARGB = MakeFourCC('A', 'R', 'G', 'B'),
  FOURCC_BGRA = MakeFourCC('B', 'G', 'R', 'A'),
  FOURCC_ABGR = MakeFourCC('A', 'B', 'G', 'R'),
  FOURCC_RGGB = MakeFourCC('R', 'G', 'G', 'B'),
  FOURCC_GRBG = MakeFourCC('G', 'R', 'B', 'G'),
  FOURCC_GBRG = MakeFourCC('G', 'B', 'R', 'G'),
  // Aliases, folded by CanonicalFourCC.
  FOURCC_IYUV = MakeFourCC('I', 'Y', 'U', 'V'),
  FOURCC_YU12 = MakeFourCC('Y', 'U', '1', '2'),
  FOURCC_YU16 = MakeFourCC('Y', 'U', '1', '6'),
  FOURCC_YU24 = MakeFourCC('Y', 'U', '2', '4'),
  FOURCC_YUYV = MakeFourCC('Y', 'U', 'Y', 'V'),
  FOURCC_YUVS = MakeFourCC('y', 'u', 'v', 's'),
  FOURCC_HDYC = MakeFourCC('H', 'D', 'Y', 'C'),
  FOURCC_2VUY = MakeFourCC('2', 'v', 'u', 'y'),
  FOURCC_BA81 = MakeFourCC('B', 'A', '8', '1'),
  FOURCC_JPEG = MakeFourCC('J', 'P', 'E', 'G'),
  FOURCC_DMB1 = MakeFourCC('d', 'm', 'b', '1'),
  FOURCC_RGB3 = MakeFourCC('R', 'G', 'B', '3'),
  FOURCC_BGR3 = MakeFourCC('B', 'G', 'R', '3'),
  // Any format.
  FOURCC_ANY = 0xFFFFFFFF,
};

// The canonical code of an alias; every other code unchanged.
uint32_t CanonicalFourCC(uint32_t fourcc);
// The four characters of a code, as they are.
std::string FourccText(uint32_t fourcc);

struct VideoFormat {
  static constexpr int64_t kNumNanosecsPerSec = 1000000000;
  // The shortest interval counted: at most 10000 frames per second.
  static constexpr int64_t kMinimumInterval = kNumNanosecsPerSec / 10000;

  VideoFormat() = default;
  VideoFormat(int width, int height, int64_t interval, uint32_t fourcc)
      : width(width), height(height), interval(interval), fourcc(fourcc) {}

  static int64_t FpsToInterval(int fps) {
    return fps > 0 ? kNumNanosecsPerSec / fps : kMinimumInterval;
  }
  // An interval of 0 or below counts as the minimum.
  static int IntervalToFps(int64_t interval);
  int framerate() const { return IntervalToFps(interval); }

  // "I420 640x480x30"; the FOURCC and its blank are left out when any of
  // its characters is not printable.
  std::string ToString() const;

  bool operator==(const VideoFormat& other) const {
    return width == other.width && height == other.height &&
           interval == other.interval && fourcc == other.fourcc;
  }

  int width = 0;         // pixels
  int height = 0;        // pixels
  int64_t interval = 0;  // nanoseconds between frames
  uint32_t fourcc = 0;
};

struct CapturedFrame {
  // |data_size| when the size is not known.
  static constexpr uint32_t kUnknownDataSize = 0xFFFFFFFF;

  // False, leaving |size| alone, when the size is not known.
  bool GetDataSize(uint32_t* size) const;

  int width = 0;
  int height = 0;
  uint32_t fourcc = 0;
  uint32_t pixel_width = 1;  // pixel aspect ratio
  uint32_t pixel_height = 1;
  int64_t elapsed_time = 0;  // ns since capture started
  int64_t time_stamp = 0;    // ns
  uint32_t data_size = kUnknownDataSize;
  int rotation = 0;  // degrees
  // The sample; not owned, valid only while the frame is being signalled.
  const void* data = nullptr;
  // From a kit camera, an I420 sample that is a kit image's planes (one
  // after another, the frame's size): the capturer lends it for the
  // signal. One receiver that would otherwise copy the whole picture into
  // a kit image may take it instead (DezVideoFrame::TakeCapturedImage),
  // putting in its place an image of its own or null, and must leave the
  // bytes unchanged until the signal ends (later receivers read them at
  // |data|). Null for every other sample.
  platform::DezImage420** kit_image = nullptr;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIDEOCOMMON_H_
