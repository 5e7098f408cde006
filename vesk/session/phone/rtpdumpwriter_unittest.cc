/*
 * Checks the dump writer by writing into an in-memory stream and parsing the result back into
 * records. One test runs the same RTP and RTCP packet through each filter value; the other covers
 * refused input, the 16-bit length limits and a stream that fills up. The stream's capacity and
 * write counter let the second test place a failure at a chosen byte and see how many writes
 * follow it.
 */
#include "vesk/session/phone/rtpdumpwriter.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/rtpdump_testutil.h"

namespace phone {
namespace {

using morva::DumpRecord;
using morva::ReadDump;

// A stream that keeps what it is given and refuses bytes past |capacity|.
class CaptureStream : public vesk_base::StreamInterface {
 public:
  explicit CaptureStream(size_t capacity = SIZE_MAX) : capacity_(capacity) {}
  vesk_base::StreamState GetState() const override { return vesk_base::SS_OPEN; }
  vesk_base::StreamResult Read(void*, size_t, size_t*, int*) override {
    return vesk_base::SR_EOS;
  }
  vesk_base::StreamResult Write(const void* data, size_t len, size_t* written,
                                int*) override {
    ++writes;
    // A write that crosses the limit is taken in part and reported as a success with the shorter
    // count; SR_BLOCK comes only once nothing more fits.
    if (bytes.size() >= capacity_) return vesk_base::SR_BLOCK;
    const size_t n = std::min(len, capacity_ - bytes.size());
    bytes.append(static_cast<const char*>(data), n);
    if (written) *written = n;
    return vesk_base::SR_SUCCESS;
  }
  void Close() override {}
  std::string bytes;
  int writes = 0;

 private:
  size_t capacity_;
};

// |size| must be at least 2 for the two header bytes set here. 0x80 announces no CSRC entries and
// no extension, so the RTP header is 12 bytes long, and the 0xAB filler is never read as header
// structure.
std::vector<uint8_t> RtpPacket(size_t size) {
  std::vector<uint8_t> p(size, 0xAB);
  p[0] = 0x80;
  p[1] = 0x60;
  return p;
}

std::vector<uint8_t> RtcpPacket() {
  std::vector<uint8_t> p(8, 0);
  p[0] = 0x80;
  p[1] = 200;
  // The RTCP length field counts 32-bit words less one, so 1 stands for the 8 bytes of this
  // packet.
  p[3] = 1;
  return p;
}

TEST(RtpDumpWriterTest, FiltersAndLayout) {
  struct Case {
    int filter;
    size_t rtp_bytes;   // recorded bytes of the 1200-byte RTP packet
    bool rtcp_written;
  };
  const Case cases[] = {{PF_RTPHEADER, 12, false},
                        {PF_RTPPACKET, 1200, false},
                        {PF_RTCPPACKET, 0, true},
                        {PF_ALL, 1200, true},
                        {PF_NONE, 0, false}};
  for (const Case& c : cases) {
    CaptureStream stream;
    RtpDumpWriter writer(&stream);
    writer.set_packet_filter(c.filter);
    const std::vector<uint8_t> rtp = RtpPacket(1200);
    const std::vector<uint8_t> rtcp = RtcpPacket();
    EXPECT_EQ(vesk_base::SR_SUCCESS, writer.WritePacket(rtp.data(), rtp.size(), 7, false));
    EXPECT_EQ(vesk_base::SR_SUCCESS, writer.WritePacket(rtcp.data(), rtcp.size(), 9, true));
    // The file header is written even when nothing else is.
    ASSERT_GE(stream.bytes.size(), 23u + 16u) << c.filter;
    std::vector<DumpRecord> records;
    ASSERT_TRUE(ReadDump(stream.bytes, &records)) << c.filter;
    // Index of the next expected record. It moves only for packets the filter lets through, so
    // comparing it with the record count at the end also catches extra records.
    size_t next = 0;
    if (c.rtp_bytes) {
      ASSERT_LT(next, records.size());
      EXPECT_EQ(8 + c.rtp_bytes, records[next].record_length);
      // Stays 1200 under PF_RTPHEADER too, where the record itself is just 8 + 12 = 20 bytes.
      EXPECT_EQ(1200u, records[next].packet_length);
      EXPECT_EQ(7u, records[next].offset);
      EXPECT_EQ(0, std::memcmp(rtp.data(), records[next].data.data(), c.rtp_bytes));
      ++next;
    }
    if (c.rtcp_written) {
      ASSERT_LT(next, records.size());
      // 8 bytes of record header plus the 8-byte RTCP packet.
      EXPECT_EQ(16u, records[next].record_length);
      EXPECT_EQ(0u, records[next].packet_length);
      EXPECT_EQ(9u, records[next].offset);
      ++next;
    }
    EXPECT_EQ(next, records.size()) << c.filter;
  }
}

TEST(RtpDumpWriterTest, BadInputAndFullStream) {
  CaptureStream stream;
  RtpDumpWriter writer(&stream);
  const std::vector<uint8_t> rtp = RtpPacket(100);
  // Null data, zero length and a missing stream are each turned away before anything is written.
  EXPECT_EQ(vesk_base::SR_ERROR, writer.WritePacket(nullptr, 10, 0, false));
  EXPECT_EQ(vesk_base::SR_ERROR, writer.WritePacket(rtp.data(), 0, 0, false));
  RtpDumpWriter no_stream(nullptr);
  EXPECT_EQ(vesk_base::SR_ERROR, no_stream.WriteRtpPacket(rtp.data(), rtp.size()));

  // A packet whose record would wrap the 16-bit length is refused whole.
  const std::vector<uint8_t> huge = RtpPacket(65528);
  // 65528 + 8 is 65536, which would be stored as 0. One byte less gives 65535, the largest record
  // length that fits.
  EXPECT_EQ(vesk_base::SR_ERROR, writer.WritePacket(huge.data(), huge.size(), 0, false));
  const std::vector<uint8_t> largest = RtpPacket(65527);
  EXPECT_EQ(vesk_base::SR_SUCCESS, writer.WritePacket(largest.data(), largest.size(), 0, false));
  std::vector<DumpRecord> records;
  ASSERT_TRUE(ReadDump(stream.bytes, &records));
  // Only the largest packet left a record; the refused one added nothing that would upset the
  // reader.
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(65535u, records[0].record_length);
  // The header-only filter takes a packet up to the 16-bit packet length.
  writer.set_packet_filter(PF_RTPHEADER);
  const std::vector<uint8_t> max_len = RtpPacket(65535);
  // The record is only 20 bytes long, so the packet length of 65535 is the field at its limit
  // here.
  EXPECT_EQ(vesk_base::SR_SUCCESS, writer.WritePacket(max_len.data(), max_len.size(), 0, false));
  // A header that cannot be read records nothing.
  const uint8_t short_packet[4] = {0x80, 0x60, 0, 1};
  const size_t before = stream.bytes.size();
  // Four bytes are too few for the 12-byte RTP header, so the filter keeps nothing and the call
  // still succeeds.
  EXPECT_EQ(vesk_base::SR_SUCCESS, writer.WritePacket(short_packet, 4, 0, false));
  EXPECT_EQ(before, stream.bytes.size());

  // A full stream: its result is returned and not retried.
  CaptureStream full(23 + 16 + 8 + 10);
  RtpDumpWriter blocked(&full);
  EXPECT_EQ(vesk_base::SR_BLOCK, blocked.WritePacket(rtp.data(), rtp.size(), 0, false));
  const int writes = full.writes;
  EXPECT_EQ(vesk_base::SR_BLOCK, blocked.WritePacket(rtp.data(), rtp.size(), 0, false));
  // The file header is already done, so the second call starts with the record header. That single
  // write is blocked and the packet bytes are not tried.
  EXPECT_EQ(writes + 1, full.writes);
  CaptureStream tiny(5);
  RtpDumpWriter no_header(&tiny);
  // Five bytes do not even hold the first line, so the call fails before it reaches a record.
  EXPECT_EQ(vesk_base::SR_BLOCK, no_header.WritePacket(rtp.data(), rtp.size(), 0, false));
}

}  // namespace
}  // namespace phone
