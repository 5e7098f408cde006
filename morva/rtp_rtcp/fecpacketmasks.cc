#include "morva/rtp_rtcp/fecpacketmasks.h"

#include <cstring>

namespace morva {

// Rows interleave the group: row j takes the packets whose index modulo the
// row count is j, and the neighbouring class j + 1 as well, so that every
// packet sits in two rows once there are three or more and one loss can be
// recovered after another. A single row takes the whole group; of two rows
// the first takes the whole group and the second the odd packets.
void FecPacketMask(int numMediaPackets, int numFecPackets, int rowBytes,
                   uint8_t* mask) {
  std::memset(mask, 0, static_cast<size_t>(numFecPackets * rowBytes));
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
