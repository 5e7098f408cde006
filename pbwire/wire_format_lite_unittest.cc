/*
 * Checks the wire format against exact bytes, then the string operations of the message base class
 * and the skipping of unknown, malformed and deeply nested input. Encode collects what a writer
 * produces and Hex makes it readable in a failure report. SkipAll runs the skipper over a whole
 * buffer and accepts it only if every byte was consumed. OneFieldMessage is the smallest concrete
 * message that the base class can serialise.
 */
#include "pbwire/wire_format_lite.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pbwire/io/zero_copy_stream_impl_lite.h"
#include "pbwire/message_lite.h"
#include "pbwire/unknown_field_list.h"

namespace pbwire {
namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  // Two digits, a space and the terminator.
  char b[4];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof(b), "%02X ", c);
    out += b;
  }
  // Drops the space after the last byte; an empty string has none to drop.
  if (!out.empty()) out.pop_back();
  return out;
}

// Writes through a coded stream into a string of |capacity| bytes.
template <typename Writer>
std::string Encode(Writer write) {
  std::vector<uint8_t> buffer(64);
  int written;
  {
    ArrayOutputStream sink(buffer.data(), 64);
    {
      // The inner scope ends the coded stream before ByteCount is read. The sink lends all 64
      // bytes as one block, so its count is exact only after the unused rest has been backed up.
      CodedOutputStream out(&sink);
      write(&out);
    }
    written = static_cast<int>(sink.ByteCount());
  }
  return std::string(buffer.begin(), buffer.begin() + written);
}

TEST(WireFormatLiteTest, Encodings) {
  // The key is the field number shifted left by 3 plus the wire type: field 3 as a varint is 0x18,
  // and field 1 as length-delimited is 0x0A.
  EXPECT_EQ("18 FF FF FF FF FF FF FF FF FF 01",
            Hex(Encode([](CodedOutputStream* o) { WireFormatLite::WriteInt32(3, -1, o); })));
  // The low seven bits of 150 are 0x16, sent as 0x96 with the continuation bit set; the remaining
  // 1 follows.
  EXPECT_EQ("18 96 01",
            Hex(Encode([](CodedOutputStream* o) { WireFormatLite::WriteInt32(3, 150, o); })));
  EXPECT_EQ("20 01",
            Hex(Encode([](CodedOutputStream* o) { WireFormatLite::WriteSInt32(4, -1, o); })));
  EXPECT_EQ("20 02",
            Hex(Encode([](CodedOutputStream* o) { WireFormatLite::WriteSInt32(4, 1, o); })));
  // INT32_MIN maps to 0xFFFFFFFF, the largest ZigZag value, which fills five varint bytes.
  EXPECT_EQ("20 FF FF FF FF 0F", Hex(Encode([](CodedOutputStream* o) {
              WireFormatLite::WriteSInt32(4, INT32_MIN, o);
            })));
  EXPECT_EQ("0A 00",
            Hex(Encode([](CodedOutputStream* o) { WireFormatLite::WriteBytes(1, "", o); })));
  // These sizes leave out the key byte.
  EXPECT_EQ(10, WireFormatLite::Int32Size(-1));
  EXPECT_EQ(1, WireFormatLite::SInt32Size(-1));

  // Both read back.
  std::string minus_one = Encode([](CodedOutputStream* o) { WireFormatLite::WriteInt32(3, -1, o); });
  // One key byte and ten value bytes make 11.
  CodedInputStream in(reinterpret_cast<const uint8_t*>(minus_one.data()), 11);
  EXPECT_EQ(0x18u, in.ReadTag());
  int32_t value;
  ASSERT_TRUE(WireFormatLite::ReadInt32(&in, &value));
  EXPECT_EQ(-1, value);
  // The two extremes exercise the shifts and the sign bit of the ZigZag mapping in both
  // directions.
  for (int32_t v : {0, -1, 1, INT32_MIN, INT32_MAX, -12345}) {
    std::string s = Encode([v](CodedOutputStream* o) { WireFormatLite::WriteSInt32(4, v, o); });
    CodedInputStream zin(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    zin.ReadTag();
    ASSERT_TRUE(WireFormatLite::ReadSInt32(&zin, &value));
    EXPECT_EQ(v, value);
  }
}

// A message of one optional int32 (field 1), for the base class's string
// operations.
class OneFieldMessage : public MessageLite {
 public:
  std::string GetTypeName() const override { return "test.OneField"; }
  MessageLite* New() const override { return new OneFieldMessage; }
  void Clear() override { has_value = false; }
  bool IsInitialized() const override { return true; }
  void CheckTypeAndMergeFrom(const MessageLite&) override {}
  bool MergePartialFromCodedStream(CodedInputStream* input) override {
    // Discards whatever it reads, so this class tests only the writing side.
    return WireFormatLite::SkipMessage(input, nullptr);
  }
  int ByteSize() const override {
    // The leading 1 is the key byte 0x08. The result is cached because the serialiser asks
    // GetCachedSize for it rather than sizing again.
    cached = has_value ? 1 + WireFormatLite::Int32Size(value) : 0;
    return cached;
  }
  void SerializeWithCachedSizes(CodedOutputStream* output) const override {
    if (has_value) WireFormatLite::WriteInt32(1, value, output);
  }
  int GetCachedSize() const override { return cached; }

  bool has_value = false;
  int32_t value = 0;
  mutable int cached = 0;
};

TEST(MessageLiteTest, AppendAndSerializeToString) {
  OneFieldMessage m;
  std::string s = "xyz";
  // With no field set the size is 0, and the append returns early with the text untouched.
  EXPECT_TRUE(m.AppendToString(&s));
  EXPECT_EQ("xyz", s);
  EXPECT_TRUE(m.SerializeToString(&s));
  EXPECT_EQ("", s);
  m.has_value = true;
  m.value = 150;
  s = "xyz";
  EXPECT_TRUE(m.AppendToString(&s));
  // The first three bytes are the old "xyz", kept in front of the encoding.
  EXPECT_EQ("78 79 7A 08 96 01", Hex(s));
  EXPECT_TRUE(m.SerializeToString(&s));
  EXPECT_EQ("08 96 01", Hex(s));
  EXPECT_EQ("(cannot determine missing fields for lite message)",
            m.InitializationErrorString());
}

bool SkipAll(const std::vector<uint8_t>& bytes, UnknownFieldList* list = nullptr) {
  CodedInputStream in(bytes.data(), static_cast<int>(bytes.size()));
  // SkipMessage also returns true at a stray end-group tag, so the second condition is needed to
  // reject such input.
  return WireFormatLite::SkipMessage(&in, list) && in.ConsumedEntireMessage();
}

TEST(WireFormatLiteTest, SkipsAndKeepsUnknownFields) {
  // Varint 150 in field 1, fixed32 in 2, fixed64 in 3, bytes "ab" in 4 and a
  // group 5 holding a varint in field 6.
  std::vector<uint8_t> bytes = {0x08, 0x96, 0x01, 0x15, 1, 2, 3, 4, 0x19, 1, 0, 0, 0, 0,
                                0,    0,    0,    0x22, 2, 'a', 'b', 0x2B, 0x30, 7, 0x2C};
  UnknownFieldList list;
  ASSERT_TRUE(SkipAll(bytes, &list));
  // The varint inside the group is counted in the group's own list, not here.
  ASSERT_EQ(5, list.field_count());
  EXPECT_EQ(UnknownField::TYPE_VARINT, list.field(0).type());
  EXPECT_EQ(150u, list.field(0).value);
  EXPECT_EQ(UnknownField::TYPE_FIXED32, list.field(1).type());
  // Fixed-width values are little-endian, so the bytes 1, 2, 3, 4 read as 0x04030201.
  EXPECT_EQ(0x04030201u, list.field(1).value);
  EXPECT_EQ(1u, list.field(2).value);
  EXPECT_EQ("ab", *list.field(3).length_delimited);
  EXPECT_EQ(5, list.field(4).number());
  EXPECT_EQ(UnknownField::TYPE_GROUP, list.field(4).type());
  ASSERT_EQ(1, list.field(4).group->field_count());
  EXPECT_EQ(7u, list.field(4).group->field(0).value);
  // Without a list the same bytes take the other branches: lengths are skipped instead of read,
  // and the nested group gets a null list.
  EXPECT_TRUE(SkipAll(bytes));
}

TEST(WireFormatLiteTest, MalformedInputFails) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0x08, 0x96},                  // truncated varint
      {0x12, 0x05, 'a'},             // length past the end
      {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a'},  // 2^31 - 1 on a short input
      {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},       // negative length
      {0x2B, 0x34},                  // group 5 closed as group 6
      {0x2B, 0x30, 0x01},            // group never closed
      {0x0E, 0x00},                  // wire type 6
      {0x0F, 0x00},                  // wire type 7
      {0x15, 0x01, 0x02},            // cut fixed32
  };
  for (const auto& bytes : bad) {
    // No list is passed, so the bad lengths are tested through the stream's Skip, not through
    // ReadString.
    EXPECT_FALSE(SkipAll(bytes)) << bytes.size();
  }
  CodedInputStream in(bad[0].data(), 2);
  // 0x0C is the end of group 1. It is passed straight to SkipField because SkipMessage would stop
  // at it; the call fails before reading any input.
  EXPECT_FALSE(WireFormatLite::SkipField(&in, 0x0C, nullptr));  // wire type 4
}

TEST(WireFormatLiteTest, NestingPastTheRecursionLimitFails) {
  // Builds properly closed groups, each inside the last, so only the depth can make the skip fail.
  auto nested = [](int depth) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < depth; ++i) bytes.push_back(0x0B);  // start group 1
    for (int i = 0; i < depth; ++i) bytes.push_back(0x0C);  // end group 1
    return bytes;
  };
  // The limit itself is still accepted, and one level more is refused.
  EXPECT_TRUE(SkipAll(nested(CodedInputStream::kDefaultRecursionLimit)));
  EXPECT_FALSE(SkipAll(nested(CodedInputStream::kDefaultRecursionLimit + 1)));
  // Refusal comes on the way in, so a very deep input recurses no further than one just past the
  // limit.
  EXPECT_FALSE(SkipAll(nested(100000)));
}

}  // namespace
}  // namespace pbwire
