/*
 * Feeds hand-made element areas to the parser and checks what is attached and logged, then
 * compares written elements with exact wire bytes and reads them back. The fixture's packet keeps
 * its attributes from one parse to the next, so a test that parses repeatedly has to clear the map
 * itself. The write test needs no packet and covers the id and length limits, growth of the area
 * and allocation failure.
 */
#include "dez/session/dezrtpextensionheader.h"

#include <cstring>
#include <vector>

#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"

namespace dez {
namespace {

// A received packet's attributes and a parser with the three readers at
// their usual ids.
class DezExtensionParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, DezMediaPayloadConstruct(&packet_, platform::DezGetDefaultAllocator()));
    DezRtpExtensionHeaderParserConstruct(&parser_);
    ASSERT_TRUE(DezRtpExtensionHeaderParserRegister(&parser_, 6, DezRtpExtensionHeaderParseTfrc, 1));
    ASSERT_TRUE(
        DezRtpExtensionHeaderParserRegister(&parser_, 7, DezRtpExtensionHeaderParseSessionSeq, 2));
    ASSERT_TRUE(DezRtpExtensionHeaderParserRegister(&parser_, 8, DezRtpExtensionHeaderParseEnergy, 3));
  }
  void TearDown() override { DezMediaPayloadDestruct(&packet_); }
  bool Parse(const std::vector<uint8_t>& bytes) {
    platform::DezDataBuffer area;
    // Empty input gets an area on no block, so the walk has to cope with that form as well.
    if (bytes.empty()) {
      platform::DezDataBufferInit(&area);
    } else {
      platform::DezDataBufferConstruct(&area, bytes.size(), platform::DezGetDefaultAllocator());
      std::memcpy(area.data, bytes.data(), bytes.size());
    }
    const bool result = DezRtpExtensionHeaderParserParseExtension(&parser_, &area, &packet_);
    // The area goes before the caller reads the attributes, which works because the readers copy
    // decoded values into blocks of their own.
    platform::DezDataBufferRelease(&area);
    return result;
  }
  DezMediaPayload packet_;
  DezRtpExtensionHeaderParser parser_;
};

TEST_F(DezExtensionParseTest, MalformedAreasEndTheWalkAndKeepWhatWasRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool result;
    bool has_sequence;  // a session-sequence element before the fault
    // The expected message without its prefix; null means that no message is checked, not that
    // none may appear.
    const char* log;
  };
  // 0x72 is id 7 with 2 + 1 = 3 data bytes, read as the counter 0x010203. 0x61 is id 6 with 2
  // bytes, which the TFRC reader refuses. 0x31 is id 3, which has no reader: its 2 bytes are
  // stepped over and the counter behind them is still read.
  const Case cases[] = {
      {"empty", {}, false, false, nullptr},
      {"padding only", {0, 0, 0, 0}, false, false, nullptr},
      {"TFRC of 2 bytes", {0x61, 0x00, 0x00, 0x00}, false, false, nullptr},
      {"id 0 not padding", {0x72, 1, 2, 3, 0x05, 0x72, 4, 5, 6}, true, true,
       "Non-padding extension header byte 5 has ID field 0"},
      {"id 15", {0x72, 1, 2, 3, 0xF0, 0x85}, true, true,
       "Extension ID 15 encountered; terminating parse"},
      {"length overrun", {0x72, 1, 2, 3, 0x63, 1, 2}, true, true,
       "Extension header length is wrong: field length is 3, only 2 bytes remain in compound header"},
      {"unknown id", {0x31, 9, 9, 0x72, 1, 2, 3}, true, true, "Extension header had unknown ID 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DezTestLog log;
    // The cases share one packet, and a tag already present makes the insert fail, so a leftover
    // counter would turn the next true result into false.
    DezUint32MapClear(&packet_);
    EXPECT_EQ(c.result, Parse(c.bytes));
    uint32_t sequence = 0;
    EXPECT_EQ(c.has_sequence, DezRtpExtensionHeaderGetSessionSeq(&packet_, &sequence));
    if (c.has_sequence) {
      EXPECT_EQ(0x010203u, sequence);
    }
    EXPECT_EQ(nullptr, DezUint32MapFind(&packet_, kDezTagTfrc));
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Has(std::string("4 DezMediaPayload: ") + c.log));
    }
  }
  // Elements of the wrong size are refused by their readers; parsing goes on.
  DezUint32MapClear(&packet_);
  // 0x81 announces 2 bytes and is refused; 0x80 announces the single byte an energy element needs,
  // and 0x85 splits into flag 1 and level 5.
  EXPECT_TRUE(Parse({0x81, 1, 2, 0x80, 0x85}));
  DezEnergy energy = {};
  ASSERT_TRUE(DezRtpExtensionHeaderGetEnergy(&packet_, &energy));
  EXPECT_EQ(1, energy.flag);
  EXPECT_EQ(5, energy.level);
  // A second element of one kind does not replace the first.
  EXPECT_FALSE(Parse({0x80, 0x07}));
  ASSERT_TRUE(DezRtpExtensionHeaderGetEnergy(&packet_, &energy));
  EXPECT_EQ(5, energy.level);
}

TEST_F(DezExtensionParseTest, WrittenElementsReadBack) {
  platform::DezDataBuffer area;
  ASSERT_NE(nullptr, platform::DezDataBufferConstructEmpty(&area, 32, platform::DezGetDefaultAllocator()));
  const DezTfrcValues tfrc = {0x1ABCDEF, 0xFEDCBA98};  // the round-trip time loses bit 24
  ASSERT_TRUE(DezRtpExtensionHeaderAddTfrc(&tfrc, &area, 6));
  ASSERT_TRUE(DezRtpExtensionHeaderAddSessionSeq(0x12345678, &area, 7));
  DezRtpExtensionHeaderPad(&area);
  // 8 + 4 bytes fill whole words: no padding.
  ASSERT_EQ(12u, area.length);
  // 0x66 is id 6 with 7 - 1 in the length bits, and 0x72 is id 7 with 3 - 1. The counter has lost
  // its top byte, 0x12.
  const uint8_t wire[12] = {0x66, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x72, 0x34, 0x56, 0x78};
  EXPECT_EQ(0, std::memcmp(wire, area.data, sizeof(wire)));
  EXPECT_TRUE(DezRtpExtensionHeaderParserParseExtension(&parser_, &area, &packet_));
  DezTfrcValues read = {};
  ASSERT_TRUE(DezRtpExtensionHeaderGetTfrc(&packet_, &read));
  EXPECT_EQ(0xABCDEFu, read.round_trip_time);
  EXPECT_EQ(0xFEDCBA98u, read.send_time);
  uint32_t sequence = 0;
  ASSERT_TRUE(DezRtpExtensionHeaderGetSessionSeq(&packet_, &sequence));
  EXPECT_EQ(0x345678u, sequence);
  platform::DezDataBufferRelease(&area);

  // An energy element alone gets two zero bytes.
  ASSERT_NE(nullptr, platform::DezDataBufferConstructEmpty(&area, 0, platform::DezGetDefaultAllocator()));
  const DezEnergy energy = {0xFF, 1};
  // The area was asked for with 0 bytes, so this write has to grow it, to (0 + 1 + 1 + 3) / 4 * 4
  // = 4.
  ASSERT_TRUE(DezRtpExtensionHeaderAddEnergy(&energy, &area, 8));
  DezRtpExtensionHeaderPad(&area);
  ASSERT_EQ(4u, area.length);
  const uint8_t padded[4] = {0x80, 0xFF, 0, 0};
  EXPECT_EQ(0, std::memcmp(padded, area.data, sizeof(padded)));
  platform::DezDataBufferRelease(&area);
}

TEST(DezExtensionWriteTest, ElementLimitsAndIds) {
  platform::DezDataBuffer area;
  ASSERT_NE(nullptr, platform::DezDataBufferConstructEmpty(&area, 4, platform::DezGetDefaultAllocator()));
  const uint8_t data[17] = {};
  // The longest element: id 1 and 16 - 1 = 15 make the header 0x1F, and header plus data are 17
  // bytes.
  EXPECT_TRUE(DezRtpExtensionHeaderAddElement(&area, 1, data, 16));
  EXPECT_EQ(17u, area.length);
  EXPECT_EQ(0x1F, area.data[0]);
  // Lengths 17 and 0 and ids 0 and 15 lie just outside the limits, and none of the four calls may
  // change the area.
  EXPECT_FALSE(DezRtpExtensionHeaderAddElement(&area, 1, data, 17));
  EXPECT_FALSE(DezRtpExtensionHeaderAddElement(&area, 1, data, 0));
  EXPECT_FALSE(DezRtpExtensionHeaderAddElement(&area, 0, data, 1));
  EXPECT_FALSE(DezRtpExtensionHeaderAddElement(&area, 15, data, 1));
  EXPECT_EQ(17u, area.length);
  EXPECT_EQ(20u, platform::DezDataBufferRoom(&area));  // room for the padding
  platform::DezDataBufferRelease(&area);
  // An area on no block cannot grow.
  platform::DezDataBufferInit(&area);
  EXPECT_FALSE(DezRtpExtensionHeaderAddSessionSeq(1, &area, 7));
  // Nor one whose allocator has no memory; it stays as it was.
  platform::DezTestAllocator test;
  platform::DezTestAllocatorInit(&test, 0);
  ASSERT_NE(nullptr, platform::DezDataBufferConstructEmpty(&area, 4, &test.allocator));
  // This element fills the 4 bytes exactly. The next one needs (4 + 1 + 3 + 3) / 4 * 4 = 8, so it
  // has to grow and meets the failing allocator.
  ASSERT_TRUE(DezRtpExtensionHeaderAddSessionSeq(1, &area, 7));
  platform::DezTestAllocatorFailAt(&test, 1);
  EXPECT_FALSE(DezRtpExtensionHeaderAddSessionSeq(2, &area, 7));
  EXPECT_EQ(4u, area.length);
  platform::DezDataBufferRelease(&area);
  EXPECT_EQ(0, test.live_blocks.load());

  DezRtpExtensionHeaderParser parser;
  DezRtpExtensionHeaderParserConstruct(&parser);
  EXPECT_FALSE(DezRtpExtensionHeaderParserRegister(&parser, 0, DezRtpExtensionHeaderParseTfrc, 1));
  EXPECT_FALSE(DezRtpExtensionHeaderParserRegister(&parser, 15, DezRtpExtensionHeaderParseTfrc, 1));
  // A null reader is accepted for a valid id, and the user value 9 is dropped; id 14 is entry 13.
  EXPECT_TRUE(DezRtpExtensionHeaderParserRegister(&parser, 14, nullptr, 9));
  EXPECT_EQ(0u, parser.entries[13].user);
  EXPECT_STREQ("http://dez.invalid/022009/extheaders.htm#tfrc", DezRtpExtensionHeaderGetTfrcUri());
  EXPECT_STREQ("http://dez.invalid/022009/extheaders.htm#session-seq",
               DezRtpExtensionHeaderGetSessionSeqUri());
  EXPECT_STREQ("http://dez.invalid/022009/extheaders.htm#energy", DezRtpExtensionHeaderGetEnergyUri());
}

}  // namespace
}  // namespace dez
