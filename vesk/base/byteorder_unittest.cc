/*
 * Checks the byte layout that the big-endian helpers produce and that the host conversions agree
 * with GetBE32.
 */
#include "vesk/base/byteorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vesk_base {
namespace {

TEST(ByteOrderTest, BigEndianLoadAndStoreAtAnyAlignment) {
  uint8_t buf[8] = {0xAA, 0x01, 0x02, 0x03, 0x04, 0xBB, 0, 0};
  // Offset 1 is unaligned on purpose.
  EXPECT_EQ(GetBE32(buf + 1), 0x01020304u);
  // Overwrites bytes 3 to 6; the expected array also pins the untouched neighbours on both sides.
  SetBE32(buf + 3, 0xDEADBEEFu);
  const uint8_t expected[8] = {0xAA, 0x01, 0x02, 0xDE, 0xAD, 0xBE, 0xEF, 0};
  EXPECT_EQ(0, std::memcmp(buf, expected, sizeof(buf)));
  EXPECT_EQ(GetBE32(buf + 3), 0xDEADBEEFu);
}

TEST(ByteOrderTest, HostToNetworkGivesWireOrderInMemory) {
  const uint32_t wire = HostToNetwork32(0x0A000001u);  // 10.0.0.1
  uint8_t bytes[4];
  // Copying to bytes exposes the order in memory, which the integer's value alone does not show.
  std::memcpy(bytes, &wire, sizeof(wire));
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[3], 0x01);
  EXPECT_EQ(NetworkToHost32(wire), 0x0A000001u);
  EXPECT_EQ(GetBE32(bytes), 0x0A000001u);
}

}  // namespace
}  // namespace vesk_base
