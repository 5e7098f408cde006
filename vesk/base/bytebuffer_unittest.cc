/*
 * Exercises ByteBuffer through its public interface, comparing unread bytes, length and capacity
 * along the way. The integer test fixes the exact bytes written in both orders, the failure test
 * checks that nothing moves, and the growth and shift tests follow the block as it is reallocated
 * or compacted. Exact capacities are expected, so a change to the growth rule in Resize must be
 * carried into the table of steps here.
 */
#include "vesk/base/bytebuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk_base {
namespace {

std::string Unread(const ByteBuffer& b) {
  return std::string(b.Data(), b.Length());
}

TEST(ByteBufferTest, Construction) {
  ByteBuffer a;
  EXPECT_EQ(a.Capacity(), 4096u);
  EXPECT_EQ(a.Length(), 0u);
  EXPECT_EQ(a.Order(), ByteBuffer::ORDER_BIG_ENDIAN);

  ByteBuffer m(ByteBuffer::ORDER_MACHINE);
  EXPECT_EQ(m.Capacity(), 4096u);
  EXPECT_EQ(m.Order(), ByteBuffer::ORDER_MACHINE);

  // The length is passed explicitly because the embedded zero byte would end a C string early.
  ByteBuffer c("abc\0d", 5);
  EXPECT_EQ(c.Capacity(), 5u);
  EXPECT_EQ(Unread(c), std::string("abc\0d", 5));
  EXPECT_EQ(c.Order(), ByteBuffer::ORDER_BIG_ENDIAN);

  // A null source still allocates 7 bytes, but none of them count as written.
  ByteBuffer n(nullptr, 7);
  EXPECT_EQ(n.Capacity(), 7u);
  EXPECT_EQ(n.Length(), 0u);
}

TEST(ByteBufferTest, IntegersInBothByteOrders) {
  // |bytes| is the whole layout of 1 + 2 + 4 + 8 = 15 bytes. The machine-order row lists each
  // integer low byte first, so it holds on little-endian hosts.
  struct Case {
    ByteBuffer::ByteOrder order;
    std::string bytes;
  } cases[] = {
      {ByteBuffer::ORDER_BIG_ENDIAN,
       std::string("\x81"
                   "\x01\x02"
                   "\x01\x02\x03\x04"
                   "\x01\x02\x03\x04\x05\x06\x07\x08",
                   15)},
      {ByteBuffer::ORDER_MACHINE,
       std::string("\x81"
                   "\x02\x01"
                   "\x04\x03\x02\x01"
                   "\x08\x07\x06\x05\x04\x03\x02\x01",
                   15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    ByteBuffer b(c.order);
    b.WriteUInt8(0x81);
    // The bytes within each wider value differ from one another, so a swapped or dropped byte
    // shows.
    b.WriteUInt16(0x0102);
    b.WriteUInt32(0x01020304);
    b.WriteUInt64(0x0102030405060708ull);
    EXPECT_EQ(Unread(b), c.bytes);

    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    EXPECT_TRUE(b.ReadUInt8(&u8));
    EXPECT_TRUE(b.ReadUInt16(&u16));
    EXPECT_TRUE(b.ReadUInt32(&u32));
    EXPECT_TRUE(b.ReadUInt64(&u64));
    EXPECT_EQ(u8, 0x81);
    EXPECT_EQ(u16, 0x0102);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(b.Length(), 0u);
  }
}

TEST(ByteBufferTest, ShortOrNullReadsChangeNothing) {
  ByteBuffer b("\x01\x02\x03", 3);
  uint8_t u8;
  uint16_t u16;
  // 77 and the x characters are markers: a failed read that wrote to its output would overwrite
  // them.
  uint32_t u32 = 77;
  uint64_t u64 = 77;
  char bytes[4] = {'x', 'x', 'x', 'x'};
  std::string s = "ab";
  EXPECT_FALSE(b.ReadUInt32(&u32));
  EXPECT_FALSE(b.ReadUInt64(&u64));
  EXPECT_FALSE(b.ReadBytes(bytes, 4));
  EXPECT_FALSE(b.ReadString(&s, 4));
  EXPECT_FALSE(b.Consume(4));
  // Three bytes are unread, so the 8-bit and 16-bit calls can fail only because of the null
  // pointer.
  EXPECT_FALSE(b.ReadUInt8(nullptr));
  EXPECT_FALSE(b.ReadUInt16(nullptr));
  EXPECT_FALSE(b.ReadUInt32(nullptr));
  EXPECT_FALSE(b.ReadUInt64(nullptr));
  EXPECT_FALSE(b.ReadString(nullptr, 1));
  EXPECT_FALSE(b.ReadBytes(nullptr, 1));
  EXPECT_EQ(u32, 77u);
  EXPECT_EQ(u64, 77u);
  EXPECT_EQ(std::string(bytes, 4), "xxxx");
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(Unread(b), "\x01\x02\x03");

  // Exactly what is there can still be read.
  EXPECT_TRUE(b.ReadUInt16(&u16));
  EXPECT_EQ(u16, 0x0102);
  // One byte is left, and the failed 16-bit read must leave it for the 8-bit read that follows.
  EXPECT_FALSE(b.ReadUInt16(&u16));
  EXPECT_TRUE(b.ReadUInt8(&u8));
  EXPECT_EQ(u8, 3);
  EXPECT_FALSE(b.ReadUInt8(&u8));
  EXPECT_TRUE(b.ReadBytes(nullptr, 0));
  EXPECT_TRUE(b.Consume(0));
}

TEST(ByteBufferTest, BytesStringsAndConsume) {
  ByteBuffer b;
  b.WriteString("abcd");
  b.WriteBytes("ef\0g", 4);
  // WriteBytes returns on a zero length before it uses the pointer.
  b.WriteBytes(nullptr, 0);
  b.WriteString("");
  EXPECT_EQ(b.Length(), 8u);

  std::string s = "ab";
  EXPECT_TRUE(b.ReadString(&s, 0));
  // Skips "ab", so the next read takes "cd" and appends it to the "ab" already in |s|.
  EXPECT_TRUE(b.Consume(2));
  EXPECT_TRUE(b.ReadString(&s, 2));
  EXPECT_EQ(s, "abcd");  // appended, not replaced
  char out[4];
  EXPECT_TRUE(b.ReadBytes(out, 4));
  EXPECT_EQ(std::string(out, 4), std::string("ef\0g", 4));
  EXPECT_EQ(b.Length(), 0u);
}

TEST(ByteBufferTest, GrowthAndReallocation) {
  struct Step {
    size_t read;   // bytes consumed before the write
    size_t write;  // bytes written
    size_t capacity_after;
    size_t length_after;
  };
  // A step reallocates when unread plus written bytes exceed the capacity minus the read position.
  // After 4000 of 4096 bytes are read, 96 + 200 = 296 does not fit in the remaining 96 and the
  // block shrinks to 296; one more byte then needs 297 and gets 296 + 148 = 444. With 100 of 200
  // read, 100 + 150 = 250 becomes max(250, 300) = 300. From 5 bytes, 6 becomes max(6, 5 + 2) = 7.
  struct Case {
    const char* name;
    size_t initial;  // 0 with no |initial_fill| builds from 0 bytes
    size_t initial_fill;
    std::vector<Step> steps;
  } cases[] = {
      {"one big write grows by half", 4096, 0, {{0, 4097, 6144, 4097}}},
      {"one bigger write grows to fit", 4096, 0, {{0, 10000, 10000, 10000}}},
      {"fits exactly", 4096, 0, {{0, 4096, 4096, 4096}}},
      {"read room is given back by shrinking",
       4096,
       4096,
       {{4000, 200, 296, 296}, {0, 1, 444, 297}}},
      {"grows past the need by half", 200, 200, {{100, 150, 300, 250}}},
      {"from zero bytes", 0, 0, {{0, 5, 5, 5}, {0, 1, 7, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fill(c.initial_fill, 'i');
    std::unique_ptr<ByteBuffer> b;
    if (c.initial == 4096 && c.initial_fill == 0) {
      b = std::make_unique<ByteBuffer>();
    } else {
      // This gives an empty buffer of exactly |initial| bytes, which the fill then occupies
      // without growing it.
      b = std::make_unique<ByteBuffer>(nullptr, c.initial);
      b->WriteString(fill);
    }
    ASSERT_EQ(b->Capacity(), c.initial);
    std::string expected = fill;
    char next = 'a';
    for (const Step& s : c.steps) {
      ASSERT_TRUE(b->Consume(s.read));
      expected.erase(0, s.read);
      // The letter changes with each step, so bytes from different steps can't be mistaken for one
      // another.
      std::string data(s.write, next++);
      b->WriteString(data);
      expected += data;
      EXPECT_EQ(b->Capacity(), s.capacity_after);
      EXPECT_EQ(b->Length(), s.length_after);
      EXPECT_EQ(Unread(*b), expected);
    }
  }
}

TEST(ByteBufferTest, ShrinkMovesUnreadToStart) {
  ByteBuffer b;
  b.WriteString(std::string(4096, 'x'));
  ASSERT_TRUE(b.Consume(4000));
  b.WriteString(std::string(200, 'y'));
  ASSERT_EQ(b.Capacity(), 296u);
  // After the reallocation the unread bytes start at position 0, so putting
  // the read position back re-reads nothing old.
  b.ResetReadPosition();
  EXPECT_EQ(Unread(b), std::string(96, 'x') + std::string(200, 'y'));
}

TEST(ByteBufferTest, ShiftAndResetReadPosition) {
  ByteBuffer b;
  b.WriteString("0123456789abcdef");
  ASSERT_TRUE(b.Consume(10));
  // Data() points at the read position, now 10, so this is the start of the block.
  const char* storage = b.Data() - 10;

  EXPECT_TRUE(b.Shift(0));  // only compacts
  EXPECT_EQ(b.Data(), storage);
  EXPECT_EQ(Unread(b), "abcdef");
  EXPECT_EQ(b.Capacity(), 4096u);

  EXPECT_FALSE(b.Shift(7));  // more than is unread: nothing changes
  EXPECT_EQ(Unread(b), "abcdef");

  EXPECT_TRUE(b.Shift(2));
  EXPECT_EQ(Unread(b), "cdef");
  EXPECT_EQ(b.Data(), storage);

  // A frame parser reads a header, finds the frame incomplete and puts it
  // back.
  uint16_t header;
  ASSERT_TRUE(b.ReadUInt16(&header));
  // 'c' and 'd' are 0x63 and 0x64, combined in the default big-endian order.
  EXPECT_EQ(header, 0x6364);
  // This rewinds to "cdef" and no further because Shift had put the unread bytes at position 0.
  b.ResetReadPosition();
  EXPECT_EQ(Unread(b), "cdef");

  EXPECT_TRUE(b.Shift(4));
  EXPECT_EQ(b.Length(), 0u);
  // With everything shifted out, end_ is 0 and the write lands at the start of the same block.
  b.WriteString("z");
  EXPECT_EQ(Unread(b), "z");
  EXPECT_EQ(b.Data(), storage);
}

}  // namespace
}  // namespace vesk_base
