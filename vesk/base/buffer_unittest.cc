/*
 * Checks Buffer's sizes, contents and block ownership through its public methods. Exact capacities
 * are expected after construction and SetCapacity, and only a lower bound after appends, which may
 * reserve more than they need.
 */
#include "vesk/base/buffer.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace vesk_base {
namespace {

std::string Contents(const Buffer& b) { return std::string(b.data(), b.length()); }

TEST(BufferTest, ConstructionCopiesAndSizesTheBlock) {
  struct Case {
    size_t length, capacity, want_capacity;
  } cases[] = {
      {5, 5, 5},    // exact
      {5, 16, 16},  // room to spare
      {5, 2, 5},    // never smaller than the data
      {0, 0, 0},
      {0, 8, 8},
  };
  for (const Case& c : cases) {
    // Rows use at most the literal's five characters; {5, 2, 5} makes Construct raise the capacity
    // to the length.
    Buffer b("hello", c.length, c.capacity);
    EXPECT_EQ(c.length, b.length());
    EXPECT_EQ(c.want_capacity, b.capacity());
    EXPECT_EQ(std::string("hello", c.length), Contents(b));
  }
  Buffer empty;
  EXPECT_EQ(nullptr, empty.data());
  EXPECT_EQ(0u, empty.length());
  EXPECT_EQ(0u, empty.capacity());
}

TEST(BufferTest, SetCapacityGrowsExactlyAndNeverShrinks) {
  Buffer b("abc", 3);
  b.SetCapacity(10);
  EXPECT_EQ(10u, b.capacity());
  EXPECT_EQ("abc", Contents(b));
  // Requests at or below the current 10 bytes return before touching the block.
  b.SetCapacity(4);
  EXPECT_EQ(10u, b.capacity());
  b.SetCapacity(0);
  EXPECT_EQ(10u, b.capacity());
  EXPECT_EQ("abc", Contents(b));
}

TEST(BufferTest, SetLengthSetDataAndAppendData) {
  Buffer b;
  b.SetData("hello", 5);
  EXPECT_EQ("hello", Contents(b));
  b.SetLength(2);  // shrinking the length keeps the block
  EXPECT_EQ("he", Contents(b));
  // The 5 comes from SetData, which grew an empty buffer to exactly the size of its data.
  EXPECT_EQ(5u, b.capacity());
  b.SetLength(7);  // growing keeps the prefix
  EXPECT_EQ(7u, b.length());
  EXPECT_GE(b.capacity(), 7u);
  EXPECT_EQ(0, memcmp(b.data(), "he", 2));

  b.SetData("xy", 2);
  b.AppendData("z", 1);
  b.AppendData("", 0);
  EXPECT_EQ("xyz", Contents(b));
  std::string expect = "xyz";
  // The numbers 0 to 99 add 10 + 180 = 190 digits to the 3 bytes held. From capacity 7 the block
  // doubles five times, to 224, so the loop covers appends that fit and appends that reallocate.
  for (int i = 0; i < 100; ++i) {
    std::string piece = std::to_string(i);
    b.AppendData(piece.data(), piece.size());
    expect += piece;
  }
  EXPECT_EQ(expect, Contents(b));
  EXPECT_GE(b.capacity(), b.length());
}

TEST(BufferTest, TransferToMovesTheBlockAndEmptiesTheSource) {
  Buffer from("payload", 7, 32);
  // Comparing this address later shows that the block itself moved, not a copy of it.
  const char* block = from.data();
  Buffer to("old", 3);  // its block must be freed (the leak checker tells)
  from.TransferTo(&to);
  EXPECT_EQ(block, to.data());
  EXPECT_EQ("payload", Contents(to));
  EXPECT_EQ(32u, to.capacity());
  EXPECT_EQ(nullptr, from.data());
  EXPECT_EQ(0u, from.length());
  EXPECT_EQ(0u, from.capacity());

  // The emptied buffer is usable again, and transferring to itself is a no-op.
  from.AppendData("again", 5);
  from.TransferTo(&from);
  EXPECT_EQ("again", Contents(from));
}

TEST(BufferTest, CopiesAreIndependent) {
  Buffer a("abc", 3);
  Buffer b(a);
  Buffer c;
  c = a;
  // Writing through one copy and appending to another would show up in |a| if they shared a block.
  b.data()[0] = 'X';
  c.AppendData("d", 1);
  EXPECT_EQ("abc", Contents(a));
  EXPECT_EQ("Xbc", Contents(b));
  EXPECT_EQ("abcd", Contents(c));
  // Equality looks at length and bytes, so a capacity of 100 against 3 makes no difference.
  EXPECT_TRUE(a == Buffer("abc", 3, 100));
  EXPECT_TRUE(a != b);
}

}  // namespace
}  // namespace vesk_base
