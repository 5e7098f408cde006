#include "morva/rtp_rtcp/fecpacketmasks.h"

#include <cstring>

namespace morva {
namespace {

// Masks whose rows are fixed: each row is the first 48 bits of a mask, most
// significant bit first (only the first |k| bits may be set).
struct FecFixedMask {
  int k;
  int m;
  uint64_t rows[4];
};

constexpr uint64_t FecRow16(uint64_t v) { return v << 32; }

constexpr FecFixedMask kFecFixedMasks[] = {
    {1, 1, {FecRow16(0x8000)}},
    {2, 1, {FecRow16(0xC000)}},
    {2, 2, {FecRow16(0xC000), FecRow16(0x8000)}},
    {3, 2, {FecRow16(0xC000), FecRow16(0xA000)}},
    {3, 3, {FecRow16(0xC000), FecRow16(0xA000), FecRow16(0x6000)}},
    {4, 1, {FecRow16(0xF000)}},
    {4, 2, {FecRow16(0xC000), FecRow16(0xB000)}},
    {4, 4, {FecRow16(0xC000), FecRow16(0xA000), FecRow16(0x3000), FecRow16(0x5000)}},
    {8, 3, {FecRow16(0xC500), FecRow16(0x9200), FecRow16(0x6A00)}},
    {12, 4, {FecRow16(0x8B20), FecRow16(0x14B0), FecRow16(0x22D0), FecRow16(0x4550)}},
    {17, 1, {0xFFFF80000000}},
    {17, 2, {0xCECE00000000, 0xB93980000000}},
    {48, 1, {0xFFFFFFFFFFFF}},
};

const FecFixedMask* FecFindFixedMask(int k, int m) {
  for (const FecFixedMask& mask : kFecFixedMasks) {
    if (mask.k == k && mask.m == m) return &mask;
  }
  return nullptr;
}

}  // namespace

// The fixed masks above are used as they stand. Every other mask
// interleaves the group: row j takes the packets whose index modulo the row
// count is j, and the neighbouring class j + 1 as well, so that every packet
// sits in two rows once there are three or more and one loss can be
// recovered after another. A single row takes the whole group; of two rows
// the first takes the whole group and the second the odd packets.
void FecPacketMask(int numMediaPackets, int numFecPackets, int rowBytes,
                   uint8_t* mask) {
  std::memset(mask, 0, static_cast<size_t>(numFecPackets * rowBytes));
  if (const FecFixedMask* fixed = FecFindFixedMask(numMediaPackets, numFecPackets)) {
    for (int row = 0; row < numFecPackets; ++row) {
      for (int b = 0; b < rowBytes; ++b) {
        mask[row * rowBytes + b] =
            static_cast<uint8_t>(fixed->rows[row] >> (40 - 8 * b));
      }
    }
    return;
  }
  for (int row = 0; row < numFecPackets; ++row) {
    uint8_t* out = mask + row * rowBytes;
    for (int i = 0; i < numMediaPackets; ++i) {
      const int cls = i % numFecPackets;
      bool set;
      if (numFecPackets == 1) {
        set = true;
      } else if (numFecPackets == 2) {
        set = row == 0 || cls == 1;
      } else {
        set = cls == row || cls == (row + 1) % numFecPackets;
      }
      if (set) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
  }
}

}  // namespace morva
