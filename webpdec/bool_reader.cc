// The boolean decoder of the lossy path.
#include "webpdec/bool_reader.h"

#include <array>

namespace webpdec {

namespace {

// The smallest shift that brings h + 1 to 128 or more. For h = 2, 3 << 5 is 96 and 3 << 6 is 192,
// so the result is 6.
constexpr int ShiftFor(int h) {
  int s = 0;
  while (((h + 1) << s) < 128) ++s;
  return s;
}

constexpr std::array<uint8_t, 128> MakeShifts() {
  std::array<uint8_t, 128> t{};
  // Entry 127 means a range of 128, which needs no shift.
  for (int h = 0; h < 128; ++h) t[h] = static_cast<uint8_t>(h <= 126 ? ShiftFor(h) : 0);
  return t;
}

constexpr std::array<uint8_t, 128> MakeRanges() {
  std::array<uint8_t, 128> t{};
  for (int h = 0; h < 128; ++h) {
    t[h] = static_cast<uint8_t>(h <= 126 ? ((h + 1) << ShiftFor(h)) - 1 : h);
  }
  return t;
}

constexpr auto kShifts = MakeShifts();
constexpr auto kRanges = MakeRanges();

}  // namespace

void VP8RefillBoolReader(VP8BoolReader* br) {
  while (br->missing > 0) {
    const size_t left = static_cast<size_t>(br->end - br->next);
    if (left >= 4) {
      const uint32_t bits = static_cast<uint32_t>(br->next[0]) << 24 | br->next[1] << 16 |
                            br->next[2] << 8 | br->next[3];
      // |missing| is 1..8 when bits are loaded, and the new bits go directly below those still
      // held: with 8 missing, the first new bit lands on bit 39.
      br->value |= static_cast<uint64_t>(bits) << br->missing;
      br->missing -= 32;
      br->next += 4;
    } else if (left > 0) {
      br->value |= static_cast<uint64_t>(*br->next) << (br->missing + 24);
      br->missing -= 8;
      ++br->next;
    } else {
      // |missing| stays positive, so later decisions return here while shifts feed zeros into the
      // window.
      br->eof = 1;
      return;
    }
  }
}

const uint8_t* const kVP8RangeShift = kShifts.data();
const uint8_t* const kVP8NewRange = kRanges.data();

void VP8InitBoolReader(VP8BoolReader* br, const uint8_t* data, size_t size) {
  br->next = data;
  br->end = data + size;
  br->eof = 0;
  // 254 is the initial range 255 less one. No byte is read yet; 8 missing bits make the first
  // decision load them.
  br->range = (uint64_t{254} << 32) | kVP8LowOnes;
  br->value = 0;
  br->missing = 8;
}

uint32_t VP8GetValue(VP8BoolReader* br, int bits) {
  uint32_t v = 0;
  while (bits-- > 0) v = (v << 1) | static_cast<uint32_t>(VP8GetBit(br, 128));
  return v;
}

int32_t VP8GetSignedValue(VP8BoolReader* br, int bits) {
  // The sign follows the magnitude and is read even when that is 0.
  const int32_t magnitude = static_cast<int32_t>(VP8GetValue(br, bits));
  return VP8GetBit(br, 128) ? -magnitude : magnitude;
}

}  // namespace webpdec
