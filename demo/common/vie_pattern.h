// The pattern frames of the video engine's demos: 640x360 I420 with moving
// ramps and the frame's number in a row of blocks, read back from a decoded
// frame; the PSNR of two planes; printing from several threads.
#ifndef DEMO_COMMON_VIE_PATTERN_H_
#define DEMO_COMMON_VIE_PATTERN_H_

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace vie_demo {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameSize = kWidth * kHeight * 3 / 2;
constexpr int kNumberBits = 10;
constexpr int kBlock = 32;

inline int Triangle(int t) {
  t &= 255;
  return t < 128 ? t : 255 - t;
}

// Frame |n|: smooth moving ramps, and |n| in a row of black and white blocks.
inline void MakeFrame(int n, std::vector<uint8_t>& frame) {
  frame.resize(kFrameSize);
  uint8_t* y = frame.data();
  uint8_t* u = y + kWidth * kHeight;
  uint8_t* v = u + kWidth * kHeight / 4;
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kWidth; ++c) {
      int value = 48 + Triangle(c + 2 * n) / 2 + Triangle(r * 2 + n) / 2;
      if (r < kBlock && c < kBlock * kNumberBits)
        value = ((n >> (c / kBlock)) & 1) ? 235 : 16;
      y[r * kWidth + c] = static_cast<uint8_t>(value);
    }
  }
  for (int r = 0; r < kHeight / 2; ++r) {
    for (int c = 0; c < kWidth / 2; ++c) {
      u[r * kWidth / 2 + c] = static_cast<uint8_t>(96 + Triangle(c + r + n) / 4);
      v[r * kWidth / 2 + c] = static_cast<uint8_t>(160 - Triangle(2 * r + n) / 4);
    }
  }
}

// The number a decoded frame carries: the mean of each block's middle.
inline int ReadNumber(const uint8_t* y) {
  int n = 0;
  for (int bit = 0; bit < kNumberBits; ++bit) {
    int sum = 0;
    for (int r = 8; r < 24; ++r)
      for (int c = 8; c < 24; ++c)
        sum += y[r * kWidth + bit * kBlock + c];
    if (sum / 256 > 128)
      n |= 1 << bit;
  }
  return n;
}

inline double Psnr(const uint8_t* a, const uint8_t* b, int length) {
  double sse = 0;
  for (int i = 0; i < length; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sse += d * d;
  }
  if (sse == 0)
    return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * length / sse);
}

inline std::mutex g_print;

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Print(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_print);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace vie_demo

#endif  // DEMO_COMMON_VIE_PATTERN_H_
