// The common video layer's pixel formats and its conversions over the colour
// library: buffer sizes, format codes, conversion of any captured format to
// I420, of I420 to the formats renderers ask for, and mirroring.
//
// Every 4:2:0 buffer here has one layout: for a w x h picture the Y plane
// at the start with stride w, the U plane at w * h and the V plane at
// w * h + ((w + 1) / 2) * ((h + 1) / 2), both with stride (w + 1) / 2, so
// that odd sizes keep their last chroma column and row inside the buffer.
#ifndef MORVA_VIDEO_MODULES_COMMON_VIDEO_CONVERSIONS_H_
#define MORVA_VIDEO_MODULES_COMMON_VIDEO_CONVERSIONS_H_

#include <cstdint>

namespace morva {

// The pixel format of capture capabilities and render interfaces.
enum RawVideoType {
  kVideoI420 = 0,
  kVideoYV12 = 1,
  kVideoYUY2 = 2,
  kVideoUYVY = 3,
  kVideoIYUV = 4,
  kVideoARGB = 5,
  kVideoRGB24 = 6,
  kVideoRGB565 = 7,
  kVideoARGB4444 = 8,
  kVideoARGB1555 = 9,
  kVideoMJPEG = 10,
  kVideoNV12 = 11,
  kVideoNV21 = 12,
  kVideoBGRA = 13,
  kVideoUnknown = 99,
};

// The common layer's own numbering.
enum VideoType {
  kUnknown = 0,
  kI420 = 1,
  kIYUV = 2,
  kRGB24 = 3,
  kABGR = 4,
  kARGB = 5,
  kARGB4444 = 6,
  kRGB565 = 7,
  kARGB1555 = 8,
  kYUY2 = 9,
  kYV12 = 10,
  kUYVY = 11,
  kMJPG = 12,
  kNV21 = 13,
  kNV12 = 14,
  kBGRA = 15,
};

// The bytes of a |width| x |height| I420 picture in the layout above.
uint64_t I420FrameLength(uint32_t width, uint32_t height);

VideoType RawVideoTypeToVideoType(RawVideoType type);

// The bytes of a picture of |type|: the I420 layout's size for the 4:2:0
// types, else bits per pixel * width * height / 8; -1 for a type without
// bits per pixel or a size beyond 31 bits.
int32_t CalcBufferSize(VideoType type, uint32_t width, uint32_t height);

// The four-character code of |type| (little-endian), -1 for none.
int32_t ConvertVideoType(VideoType type);

// Converts the |dstWidth| x |dstHeight| window at (|cropX|, |cropY|) of a
// |srcWidth| x |srcHeight| sample of |srcType| (a negative source height:
// stored bottom up) into the I420 picture at |dst|, Y rows |dstStride|
// apart, turned by |rotation| (90, 180 or 270 degrees; anything else is 0).
// The colour library's result: 0, or non-zero for a failure.
int32_t ConvertToI420(VideoType srcType, const uint8_t* src, int32_t cropX,
                      int32_t cropY, int32_t srcWidth, int32_t srcHeight,
                      int32_t sampleSize, int32_t dstWidth, int32_t dstHeight,
                      int32_t dstStride, int32_t rotation, uint8_t* dst);

// Converts the I420 picture at |src| (Y rows |srcStride| apart) into
// |dstType| at |dst| (|dstStride| per row, 0 for the format's own). The
// colour library's result.
int32_t ConvertFromI420(const uint8_t* src, int32_t srcStride,
                        VideoType dstType, int32_t dstStride, int32_t width,
                        int32_t height, uint8_t* dst);

// 16-bit packed forms. A stride of 0, or equal to the width, means
// 2 * width; any other stride below 2 * width is refused (-1).
int32_t ConvertI420ToARGB4444(const uint8_t* src, uint8_t* dst, int32_t width,
                              int32_t height, int32_t dstStride);
int32_t ConvertI420ToARGB1555(const uint8_t* src, uint8_t* dst, int32_t width,
                              int32_t height, int32_t dstStride);
// Rows 2 * width apart; a negative height writes the picture upside down.
int32_t ConvertI420ToRGB565(const uint8_t* src, uint8_t* dst, int32_t width,
                            int32_t height);

int32_t MirrorI420LeftRight(const uint8_t* src, uint8_t* dst, int32_t width,
                            int32_t height);
int32_t MirrorI420UpDown(const uint8_t* src, uint8_t* dst, int32_t width,
                         int32_t height);

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_COMMON_VIDEO_CONVERSIONS_H_
