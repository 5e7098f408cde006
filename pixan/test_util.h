// Helpers shared by the colour library's tests: rows fenced by canary bytes,
// a scoped environment for the feature word, and a model of the SIMD
// arithmetic of the RGB to YUV kernels.

#ifndef PIXAN_TEST_UTIL_H_
#define PIXAN_TEST_UTIL_H_

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pixan/cpuid.h"

namespace pixan {
namespace testing_util {

constexpr uint8_t kCanary = 0xa5;

// The three planes of a w x h I420 picture, tightly packed, each byte
// |fill| to begin with.
struct I420 {
  I420(int w, int h, uint8_t fill = 0)
      : w(w), h(h), cw((w + 1) / 2), ch((h + 1) / 2), y(w * h, fill), u(cw * ch, fill),
        v(cw * ch, fill) {}
  void Randomize(uint32_t seed) {
    std::mt19937 rng(seed);
    for (std::vector<uint8_t>* p : {&y, &u, &v}) {
      for (uint8_t& b : *p) b = static_cast<uint8_t>(rng());
    }
  }
  bool operator==(const I420& o) const { return y == o.y && u == o.u && v == o.v; }
  int w, h, cw, ch;
  std::vector<uint8_t> y, u, v;
};

// The width sweep: every width up to this, rows this many bytes past a
// 16-byte boundary.
constexpr int kSweepMaxWidth = 67;
constexpr int kSweepOffsets[] = {0, 1, 3, 15};

// |rows| rows of |row_bytes| bytes, each starting |offset| bytes past a
// 16-byte boundary with at least 16 canary bytes before and after it. With
// offset 0 the rows and the stride are 16-byte aligned.
class CanaryRows {
 public:
  CanaryRows(int row_bytes, int rows, int offset)
      : row_bytes_(row_bytes),
        rows_(rows),
        offset_(offset),
        stride_((16 + offset + row_bytes + 16 + 15) & ~15),
        storage_(static_cast<size_t>(stride_) * rows + 16 + 16, kCanary) {
    const uintptr_t raw = reinterpret_cast<uintptr_t>(storage_.data());
    base_ = storage_.data() + ((16 - (raw & 15)) & 15);
  }

  uint8_t* row(int r) { return base_ + static_cast<ptrdiff_t>(r) * stride_ + 16 + offset_; }
  const uint8_t* row(int r) const {
    return base_ + static_cast<ptrdiff_t>(r) * stride_ + 16 + offset_;
  }
  int stride() const { return stride_; }
  int row_bytes() const { return row_bytes_; }

  void FillRandom(std::mt19937& rng) {
    for (int r = 0; r < rows_; ++r) {
      for (int x = 0; x < row_bytes_; ++x) row(r)[x] = static_cast<uint8_t>(rng());
    }
  }
  void Fill(uint8_t value) {
    for (int r = 0; r < rows_; ++r) {
      for (int x = 0; x < row_bytes_; ++x) row(r)[x] = value;
    }
  }

  // The bytes of all rows, one after the other.
  std::vector<uint8_t> Contents() const {
    std::vector<uint8_t> out;
    for (int r = 0; r < rows_; ++r) out.insert(out.end(), row(r), row(r) + row_bytes_);
    return out;
  }

  // True when no byte outside the rows has changed.
  bool CanariesIntact() const {
    for (size_t i = 0; i < storage_.size(); ++i) {
      const uint8_t* p = storage_.data() + i;
      const ptrdiff_t at = p - base_;
      bool inside = false;
      if (at >= 0) {
        const ptrdiff_t r = at / stride_;
        const ptrdiff_t in_row = at % stride_ - 16 - offset_;
        inside = r < rows_ && in_row >= 0 && in_row < row_bytes_;
      }
      if (!inside && *p != kCanary) return false;
    }
    return true;
  }

 private:
  int row_bytes_, rows_, offset_, stride_;
  std::vector<uint8_t> storage_;
  uint8_t* base_;
};

// Sets or clears environment variables of the feature word for one scope and
// detects again; the previous environment and word come back at its end.
class ScopedCpuEnv {
 public:
  ScopedCpuEnv(const char* name, bool present) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (present) {
      setenv(name, "1", 1);
    } else {
      unsetenv(name);
    }
    InitCpuFlags();
  }
  ~ScopedCpuEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
    InitCpuFlags();
  }
  ScopedCpuEnv(const ScopedCpuEnv&) = delete;
  ScopedCpuEnv& operator=(const ScopedCpuEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The SIMD rule of the RGB kernels: luma ((13 B + 65 G + 33 R) >> 7) + 16.
inline uint8_t SimdLuma(int b, int g, int r) {
  return static_cast<uint8_t>(((13 * b + 65 * g + 33 * r) >> 7) + 16);
}

inline int RoundingAverage(int a, int b) { return (a + b + 1) >> 1; }

// The SIMD rule of the RGB chroma kernels for the 2 by 2 block whose left
// pixels are |p0| (first row) and |p1| (second row); |b|, |g|, |r| are the
// byte positions inside a 4-byte pixel.
inline void SimdChroma(const uint8_t* p0, const uint8_t* p1, int b, int g, int r, uint8_t* u,
                       uint8_t* v) {
  auto avg = [&](int c) {
    return RoundingAverage(RoundingAverage(p0[c], p1[c]), RoundingAverage(p0[4 + c], p1[4 + c]));
  };
  const int B = avg(b), G = avg(g), R = avg(r);
  *u = static_cast<uint8_t>(((112 * B - 74 * G - 38 * R) >> 8) + 128);
  *v = static_cast<uint8_t>(((112 * R - 94 * G - 18 * B) >> 8) + 128);
}

}  // namespace testing_util
}  // namespace pixan

#endif  // PIXAN_TEST_UTIL_H_
