/*
 * Exercises StringStream in three situations: a writable string, a const string, and a string its
 * owner shortens during use. The first test is one running sequence in which later checks depend
 * on the text and read position left by earlier calls, so its steps cannot be reordered. ASSERT is
 * used where going on after a failure would make the following checks meaningless.
 */
#include "vesk/base/stringstream.h"

#include <string>

#include <gtest/gtest.h>

namespace vesk_base {
namespace {

TEST(StringStreamTest, WritesAppendAndReadsFollowTheirOwnPosition) {
  std::string str = "ab";
  StringStream stream(str);
  EXPECT_EQ(SS_OPEN, stream.GetState());
  size_t written = 0;
  ASSERT_EQ(SR_SUCCESS, stream.Write("cdef", 4, &written, nullptr));
  EXPECT_EQ(4u, written);
  EXPECT_EQ("abcdef", str);

  char buf[4];
  size_t read = 0;
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, 3, &read, nullptr));
  EXPECT_EQ("abc", std::string(buf, read));
  size_t position = 0, size = 0, available = 0;
  ASSERT_TRUE(stream.GetPosition(&position));
  ASSERT_TRUE(stream.GetSize(&size));
  ASSERT_TRUE(stream.GetAvailable(&available));
  EXPECT_EQ(3u, position);
  EXPECT_EQ(6u, size);
  EXPECT_EQ(3u, available);

  // A write does not move the read position; the reader sees the new bytes.
  ASSERT_EQ(SR_SUCCESS, stream.Write("g", 1, nullptr, nullptr));
  // Four unread bytes remain, three old and one new, which fills the buffer exactly.
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, sizeof(buf), &read, nullptr));
  EXPECT_EQ("defg", std::string(buf, read));
  EXPECT_EQ(SR_EOS, stream.Read(buf, sizeof(buf), &read, nullptr));

  // The string now has 7 characters, so 8 is refused, while 7, the end itself, is a valid position
  // that reads as end of stream.
  EXPECT_FALSE(stream.SetPosition(8));
  ASSERT_TRUE(stream.SetPosition(7));
  EXPECT_EQ(SR_EOS, stream.Read(buf, sizeof(buf), &read, nullptr));
  ASSERT_TRUE(stream.SetPosition(1));
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, 2, &read, nullptr));
  EXPECT_EQ("bc", std::string(buf, read));

  EXPECT_TRUE(stream.ReserveSize(1000));
  EXPECT_GE(str.capacity(), 1000u);
}

TEST(StringStreamTest, ReadOnlyStreamRefusesWrites) {
  const std::string str = "fixed";
  StringStream stream(str);
  int error = 0;
  // A value no write here could produce, to show that a refused write leaves the count alone.
  size_t written = 99;
  EXPECT_EQ(SR_ERROR, stream.Write("x", 1, &written, &error));
  EXPECT_EQ(-1, error);
  EXPECT_EQ(99u, written);
  EXPECT_FALSE(stream.ReserveSize(100));
  EXPECT_EQ("fixed", str);

  char buf[8];
  size_t read = 0;
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, sizeof(buf), &read, nullptr));
  EXPECT_EQ("fixed", std::string(buf, read));
}

TEST(StringStreamTest, ShrunkStringEndsTheReader) {
  std::string str = "abcdef";
  StringStream stream(str);
  ASSERT_TRUE(stream.SetPosition(5));
  str = "ab";  // the owner may change the string behind the stream
  char buf[4];
  // Starts at 7 so that the 0 expected below must have been stored by GetAvailable.
  size_t read = 0, available = 7;
  // Position 5 now lies beyond the 2 characters left; that counts as the end, not as an error.
  EXPECT_EQ(SR_EOS, stream.Read(buf, sizeof(buf), &read, nullptr));
  ASSERT_TRUE(stream.GetAvailable(&available));
  EXPECT_EQ(0u, available);
}

}  // namespace
}  // namespace vesk_base
