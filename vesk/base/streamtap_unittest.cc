#include "vesk/base/streamtap.h"

#include <string>

#include <gtest/gtest.h>

#include "vesk/base/fifobuffer.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/stringstream.h"

namespace vesk_base {
namespace {

std::string Drain(FifoBuffer* fifo) {
  std::string out;
  char buf[64];
  size_t read = 0;
  while (fifo->Read(buf, sizeof(buf), &read, nullptr) == SR_SUCCESS)
    out.append(buf, read);
  return out;
}

TEST(StreamTapTest, CopiesReadsAndWritesUntilTheTapFails) {
  std::string target;
  // The tap takes 8 bytes, then blocks: its first failure.
  FifoBuffer* tap = new FifoBuffer(8, nullptr);
  StreamTap stream(new StringStream(target), tap);

  size_t written = 0;
  ASSERT_EQ(SR_SUCCESS, stream.Write("abc", 3, &written, nullptr));
  EXPECT_EQ(3u, written);
  char buf[4];
  size_t read = 0;
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, 2, &read, nullptr));
  EXPECT_EQ("ab", std::string(buf, read));
  int error = 99;
  EXPECT_EQ(SR_SUCCESS, stream.GetTapResult(&error));

  // 3 + 2 bytes are in the tap; these 6 overflow it.
  ASSERT_EQ(SR_SUCCESS, stream.Write("defghi", 6, &written, nullptr));
  EXPECT_EQ(6u, written);
  EXPECT_EQ(SR_BLOCK, stream.GetTapResult(nullptr));
  EXPECT_EQ("abcabdef", Drain(tap));

  // With room in the tap again, nothing more is copied, and the wrapped
  // stream still works in both directions.
  ASSERT_EQ(SR_SUCCESS, stream.Write("j", 1, nullptr, nullptr));
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, 4, &read, nullptr));
  EXPECT_EQ("cdef", std::string(buf, read));
  EXPECT_EQ("", Drain(tap));
  EXPECT_EQ("abcdefghij", target);
  EXPECT_EQ(SR_BLOCK, stream.GetTapResult(nullptr));
}

TEST(StreamTapTest, KeepsTheTapErrorAndPassesTheStreamResultOn) {
  static const std::string kReadOnly = "ro";
  MemoryStream* inner = new MemoryStream("xy", 2);
  StreamTap stream(inner, new StringStream(kReadOnly));

  char buf[8];
  size_t read = 0;
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, sizeof(buf), nullptr, nullptr));
  int error = 0;
  EXPECT_EQ(SR_ERROR, stream.GetTapResult(&error));
  EXPECT_EQ(-1, error);
  EXPECT_EQ(SR_EOS, stream.Read(buf, sizeof(buf), &read, nullptr));

  // A failure of the wrapped stream is the caller's result; it is not copied.
  static const std::string kSource = "src";
  StreamTap reader(new StringStream(kSource), new MemoryStream);
  int werror = 0;
  EXPECT_EQ(SR_ERROR, reader.Write("no", 2, nullptr, &werror));
  EXPECT_EQ(-1, werror);
  EXPECT_EQ(SR_SUCCESS, reader.GetTapResult(nullptr));
}

}  // namespace
}  // namespace vesk_base
