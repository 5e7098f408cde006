/*
 * Checks the dump writer by reading its files back byte by byte. A fake clock makes the record
 * offsets exact in the layout test, and the second test covers the length limit, a restart on the
 * same path and a path that cannot be opened. The dump must be stopped or destroyed before the
 * file is read, as both flush it.
 */
#include "morva/system/rtpdumpimpl.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"

namespace morva {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Be(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed.
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

class RtpDumpImplTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing a file.
    path_ = testing::TempDir() + "rtpdumpimpl_" + std::to_string(getpid()) + ".rtp";
  }
  void TearDown() override {
    // The fake clock outlives the test object, so it is removed here, even after a failed
    // assertion.
    platform::ClearFakeClock();
    unlink(path_.c_str());
  }
  std::string path_;
};

TEST_F(RtpDumpImplTest, LayoutClassificationAndWrappingOffsets) {
  // 0x100 ms before the 32-bit timer wraps, so the later advance by 0x200 crosses zero.
  platform::SetFakeClockMs(0xFFFFFF00u);
  RtpDump* dump = RtpDump::CreateRtpDump();
  uint8_t packet[20] = {0x80, 0x60};
  EXPECT_EQ(0, dump->DumpPacket(packet, sizeof(packet)));  // idle: ignored
  EXPECT_FALSE(dump->IsActive());
  EXPECT_EQ(-1, dump->Start(nullptr));
  ASSERT_EQ(0, dump->Start(path_.c_str()));
  EXPECT_TRUE(dump->IsActive());
  EXPECT_EQ(-1, dump->DumpPacket(nullptr, 4));
  EXPECT_EQ(-1, dump->DumpPacket(packet, 0));

  packet[1] = 201;  // RTCP receiver report
  EXPECT_EQ(0, dump->DumpPacket(packet, sizeof(packet)));
  platform::AdvanceFakeClockMs(0x200);  // across the 32-bit wrap
  packet[1] = 193;  // not an RTCP type here
  EXPECT_EQ(0, dump->DumpPacket(packet, sizeof(packet)));
  packet[1] = 192;
  EXPECT_EQ(0, dump->DumpPacket(packet, 1));  // one byte: too short to classify, RTP
  EXPECT_EQ(0, dump->Stop());
  EXPECT_FALSE(dump->IsActive());

  const std::string file = ReadFile(path_);
  // First line, file header, two records of 8 + 20 bytes and one of 8 + 1. The refused packets and
  // the one sent while idle add nothing.
  ASSERT_EQ(14u + 16u + 28u + 28u + 9u, file.size());
  EXPECT_EQ("#!rtpplay1.0 \n", file.substr(0, 14));
  EXPECT_EQ(std::string(16, '\0'), file.substr(14, 16));
  size_t at = 30;
  EXPECT_EQ(28u, Be(file, at, 2));
  EXPECT_EQ(0u, Be(file, at + 2, 2));  // RTCP
  EXPECT_EQ(0u, Be(file, at + 4, 4));
  at += 28;
  EXPECT_EQ(28u, Be(file, at, 2));
  EXPECT_EQ(20u, Be(file, at + 2, 2));
  EXPECT_EQ(0x200u, Be(file, at + 4, 4));
  at += 28;
  EXPECT_EQ(9u, Be(file, at, 2));
  EXPECT_EQ(1u, Be(file, at + 2, 2));
  RtpDump::DestroyRtpDump(dump);
}

TEST_F(RtpDumpImplTest, RefusesRecordsThatWouldWrapAndRestarts) {
  RtpDump* dump = RtpDump::CreateRtpDump();
  ASSERT_EQ(0, dump->Start(path_.c_str()));
  std::vector<uint8_t> big(65535, 0);
  big[0] = 0x80;
  EXPECT_EQ(-1, dump->DumpPacket(big.data(), 65535));
  // 65528 + 8 is 65536, which would be stored as 0 in 16 bits; 65527 is the largest that fits.
  EXPECT_EQ(-1, dump->DumpPacket(big.data(), 65528));
  EXPECT_EQ(0, dump->DumpPacket(big.data(), 65527));
  // A new start closes the old file and begins afresh.
  ASSERT_EQ(0, dump->Start(path_.c_str()));
  RtpDump::DestroyRtpDump(dump);  // flushes and closes
  // Only the 14 + 16 header bytes remain, so the large record from before the restart is gone.
  EXPECT_EQ(30u, ReadFile(path_).size());

  RtpDump* other = RtpDump::CreateRtpDump();
  EXPECT_EQ(-1, other->Start("/nonexistent-dir/x.rtp"));
  EXPECT_FALSE(other->IsActive());
  RtpDump::DestroyRtpDump(other);
}

}  // namespace
}  // namespace morva
