// The packet masks that choose which media packets each parity packet of a
// group protects.
#ifndef MORVA_RTP_RTCP_FECPACKETMASKS_H_
#define MORVA_RTP_RTCP_FECPACKETMASKS_H_

#include <cstdint>

namespace morva {

// Writes the |numFecPackets| rows of the mask for |numMediaPackets| (1..48,
// 1 <= numFecPackets <= numMediaPackets) into |mask|, each row |rowBytes|
// long (2 for up to 16 media packets, else 6). Bit i of a row, counted from
// the most significant bit of its first byte, protects media packet i.
// Every media packet is in at least one row; some masks are fixed rows.
void FecPacketMask(int numMediaPackets, int numFecPackets, int rowBytes,
                   uint8_t* mask);

}  // namespace morva

#endif  // MORVA_RTP_RTCP_FECPACKETMASKS_H_
